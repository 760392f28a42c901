# Sourced: per-station counts of the simulator's trace and of the line
# monitor's statistics, in one format, so that tests can compare the two.
#   station=N requests=R stops=S answers=A no-answer=X rejected=J late=L
# one line per station, by station number.

# Reads the simulator's trace lines on standard input. A stop request's
# answer is never read by the master: it is counted, but neither late nor
# rejected.
sim_trace_counts()
{
    local n outcome stop
    local -A req=() stops=() ans=() none=() rej=() late=()
    while read -r n outcome; do
        stop=0
        [[ "$outcome" == *" STOP" ]] && stop=1
        req[$n]=$((${req[$n]:-0} + 1))
        stops[$n]=$((${stops[$n]:-0} + stop))
        if [[ "$outcome" == "no answer"* ]]; then
            none[$n]=$((${none[$n]:-0} + 1))
            continue
        fi
        ans[$n]=$((${ans[$n]:-0} + 1))
        [ $stop = 1 ] && continue
        if [[ "$outcome" == *"(late)"* ]]; then
            late[$n]=$((${late[$n]:-0} + 1))
            rej[$n]=$((${rej[$n]:-0} + 1))
        elif [[ "$outcome" == answer=* ]]; then
            rej[$n]=$((${rej[$n]:-0} + 1))
        fi
    done < <(sed -n 's/^[^ ]* station=\([0-9]*\) out=.* line2=".*" \(.*\)$/\1 \2/p')
    for n in "${!req[@]}"; do
        echo "station=$n requests=${req[$n]} stops=${stops[$n]} answers=${ans[$n]:-0} no-answer=${none[$n]:-0} rejected=${rej[$n]:-0} late=${late[$n]:-0}"
    done | sort -t= -k2 -n
}

# Reads the monitor's JSON lines on standard input: its last statistics.
monitor_counts()
{
    tr -d '\r' | grep '^{"type":"stats"' | tail -n 1 |
        grep -o '{"station":[0-9]*,"requests":[0-9]*,"stops":[0-9]*,"answers":[0-9]*,"no_answer":[0-9]*,"rejected":[0-9]*,"late":[0-9]*' |
        sed 's/{"station":\([0-9]*\),"requests":\([0-9]*\),"stops":\([0-9]*\),"answers":\([0-9]*\),"no_answer":\([0-9]*\),"rejected":\([0-9]*\),"late":\([0-9]*\)/station=\1 requests=\2 stops=\3 answers=\4 no-answer=\5 rejected=\6 late=\7/' |
        sort -t= -k2 -n
}

# tshark_counts PCAPNG: the same counts from the monitor's pcapng as tshark
# shows it with plugins/wireshark/vorlan.lua: an answer counts when it names
# its request, a request is unanswered when it names no answer, and rejected
# and late are the expert items.
tshark_counts()
{
    tshark -n -2 -X "lua_script:$TARNOCK_ROOT/plugins/wireshark/vorlan.lua" -r "$1" -T fields \
        -E separator='|' -E occurrence=a -E aggregator=';' -e vorlan.kind -e vorlan.station -e vorlan.stop \
        -e vorlan.response_in -e vorlan.response_to -e _ws.expert.message 2>/dev/null |
        awk -F'|' '
            $1 == "request" { req[$2]++; stops[$2] += ($3 == "1"); if ($4 == "") none[$2]++ }
            $1 == "answer" && $5 != "" { ans[$2]++ }
            $1 != "garbage" {
                n = split($6, m, ";")
                for (i = 1; i <= n; i++) {
                    if (index(m[i], "rejected by the master'\''s check")) rej[$2]++
                    else if (index(m[i], " answered ") && !index(m[i], "read or not")) late[$2]++
                }
            }
            END {
                for (s in req)
                    printf "station=%d requests=%d stops=%d answers=%d no-answer=%d rejected=%d late=%d\n",
                        s, req[s], stops[s], ans[s], none[s], rej[s], late[s]
            }' | sort -t= -k2 -n
}
