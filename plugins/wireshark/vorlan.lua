-- VORLAN field bus for Wireshark and tshark: the frames that vorlan-monitor
-- writes with --pcapng (link type 252, upper-PDU export naming "vorlan").
-- Each packet is one decoded frame (a request, an answer, a garbage run)
-- with the monitor's verdict on it; this file shows them and links each
-- request with its answer. It decides no verdict of its own: only a record
-- that contradicts its bytes (made by hand, cut, damaged) is marked here.
--
-- Record (big-endian): version, kind, result, flags, reason, station, 2 x 0,
-- exchange number (4), quiet ms (4, -1: none), bytes on the line (4), then
-- the frame's bytes. Results: 0 accepted, 1 rejected, 2 borderline, 3 no
-- answer, 4 not read (a stop request).

local vorlan = Proto("vorlan", "VORLAN field bus")

-- The record's and the line's facts: a host test holds them to the C++
-- definitions (protocol/Wire.h, decode/Decoder.h, decode/Pcapng.h).
local VERSION, HEADER = 1, 20
local REQUEST, ANSWER, GARBAGE = 1, 2, 3
local KIND = { [REQUEST] = "request", [ANSWER] = "answer", [GARBAGE] = "garbage" }
local RESULT = { [0] = "accepted", [1] = "rejected", [2] = "borderline", [3] = "no answer", [4] = "not read" }
local ACCEPTED, REJECTED, BORDERLINE, NO_ANSWER, NOT_READ = 0, 1, 2, 3, 4
local REASON = { [0] = "", [1] = "late", [2] = "short", [3] = "wrong address", [4] = "garbled" }
local FLAG_SHORT_QUIET, FLAG_LATE, FLAG_LATE_ANSWER = 0x01, 0x02, 0x04
local FRAME_START, HEADER_SIZE, LINE_SIZE, REQUEST_SIZE, ANSWER_SIZE = 0x0A, 4, 20, 44, 3
local FIRST_ADDRESS, LAST_ADDRESS, STATION_COUNT = 0x20, 0x5F, 64
local MIN_QUIET_MS, READ_END_MIN_MS, READ_END_MAX_MS = 15, 203, 216

local f = {
    kind = ProtoField.string("vorlan.kind", "Kind"),
    station = ProtoField.uint8("vorlan.station", "Station", base.DEC),
    address = ProtoField.uint8("vorlan.address", "Address", base.HEX),
    output = ProtoField.uint8("vorlan.output", "Output", base.HEX),
    line1 = ProtoField.string("vorlan.lcd.line1", "LCD line 1"),
    line2 = ProtoField.string("vorlan.lcd.line2", "LCD line 2"),
    input = ProtoField.uint8("vorlan.input", "Input", base.HEX),
    stop = ProtoField.bool("vorlan.stop", "Stop request"),
    quiet = ProtoField.int32("vorlan.quiet_ms", "Quiet time before the request (ms)"),
    result = ProtoField.string("vorlan.result", "The master's verdict"),
    valid = ProtoField.bool("vorlan.answer.valid", "Answer valid"),
    invalid = ProtoField.string("vorlan.answer.invalid", "Why the answer is not valid"),
    late = ProtoField.bool("vorlan.late", "After the read window"),
    late_answer = ProtoField.bool("vorlan.late_answer", "Heard after its exchange was reported without one"),
    answer = ProtoField.bytes("vorlan.answer", "Answer bytes"),
    exchange = ProtoField.uint32("vorlan.exchange", "Exchange"),
    response_in = ProtoField.framenum("vorlan.response_in", "Response in", base.NONE, frametype.RESPONSE),
    response_to = ProtoField.framenum("vorlan.response_to", "Request in", base.NONE, frametype.REQUEST),
    time = ProtoField.relative_time("vorlan.time", "Time from the request's end"),
    garbage = ProtoField.bytes("vorlan.garbage", "Garbage"),
    garbage_count = ProtoField.uint32("vorlan.garbage.count", "Garbage bytes on the line"),
}
for i = 0, 7 do
    f["o" .. i] = ProtoField.bool("vorlan.output.o" .. i, "O" .. i, 8, nil, 2 ^ i)
    f["i" .. i] = ProtoField.bool("vorlan.input.i" .. i, "I" .. i, 8, nil, 2 ^ i)
end
local fields = {}
for _, v in pairs(f) do
    fields[#fields + 1] = v
end
vorlan.fields = fields

local e = {
    short_quiet = ProtoExpert.new("vorlan.expert.short_quiet", "Quiet time below 15 ms",
        expert.group.SEQUENCE, expert.severity.WARN),
    late = ProtoExpert.new("vorlan.expert.late", "Answer after the master's read",
        expert.group.SEQUENCE, expert.severity.WARN),
    borderline = ProtoExpert.new("vorlan.expert.borderline", "Answer read or not by the master's clock",
        expert.group.SEQUENCE, expert.severity.WARN),
    rejected = ProtoExpert.new("vorlan.expert.rejected", "Answer refused by the master's check",
        expert.group.RESPONSE_CODE, expert.severity.ERROR),
    garbage = ProtoExpert.new("vorlan.expert.garbage", "Garbage on the line",
        expert.group.PROTOCOL, expert.severity.WARN),
    malformed = ProtoExpert.new("vorlan.expert.malformed", "Malformed VORLAN record",
        expert.group.MALFORMED, expert.severity.ERROR),
}
vorlan.experts = { e.short_quiet, e.late, e.borderline, e.rejected, e.garbage, e.malformed }

-- Per exchange number: the request's frame and time (µs), the answer's frame.
local requests, answers = {}, {}

function vorlan.init()
    requests, answers = {}, {}
end

-- Lua 5.2 (Wireshark 4.0) has no bit operators.
local function has(flags, bit)
    return math.floor(flags / bit) % 2 == 1
end

local function hex2(b)
    return string.format("0x%02X", b)
end

local function hex_list(tvb, n)
    local parts = {}
    for i = 0, n - 1 do
        parts[#parts + 1] = hex2(tvb(i, 1):uint())
    end
    return table.concat(parts, " ")
end

-- As the monitor's trace quotes a line.
local function quote(s)
    return '"' .. s:gsub('[%z\1-\31\127-\255"\\]', function(c)
        if c == '"' or c == "\\" then
            return "\\" .. c
        end
        return string.format("\\x%02X", c:byte())
    end) .. '"'
end

local function microseconds(pinfo)
    return math.floor(pinfo.abs_ts * 1e6 + 0.5)
end

local function malformed(tree, text)
    tree:add_proto_expert_info(e.malformed, "Malformed: " .. text)
    return "Malformed: " .. text
end

local function dissect_request(frame, tree, pinfo, rec)
    local n = frame:len()
    local info
    if n ~= REQUEST_SIZE or frame(0, 1):uint() ~= FRAME_START or frame(1, 1):uint() ~= FRAME_START then
        info = malformed(tree, "request of " .. n .. " bytes, not 0x0A 0x0A and 42 more")
    end
    local address = n >= 3 and frame(2, 1):uint() or nil
    if address then
        tree:add(f.address, frame(2, 1))
        if address < FIRST_ADDRESS or address > LAST_ADDRESS then
            info = malformed(tree, "address " .. hex2(address) .. " is no station's")
        end
    end
    tree:add(f.station, rec.station_range)
    if n >= HEADER_SIZE then
        local out = tree:add(f.output, frame(3, 1))
        for i = 0, 7 do
            out:add(f["o" .. i], frame(3, 1))
        end
    end
    local line2_at = HEADER_SIZE + LINE_SIZE
    local line1 = n >= line2_at and frame(HEADER_SIZE, LINE_SIZE):raw() or ""
    local line2 = n >= REQUEST_SIZE and frame(line2_at, LINE_SIZE):raw() or ""
    if n >= line2_at then tree:add(f.line1, frame(HEADER_SIZE, LINE_SIZE)) end
    if n >= REQUEST_SIZE then tree:add(f.line2, frame(line2_at, LINE_SIZE)) end
    tree:add(f.result, rec.result_range, RESULT[rec.result])
    local stop = rec.result == NOT_READ
    tree:add(f.stop, rec.result_range, stop)
    local quiet = tree:add(f.quiet, rec.quiet_range)
    if has(rec.flags, FLAG_SHORT_QUIET) then
        quiet:add_proto_expert_info(e.short_quiet, "Quiet time " .. rec.quiet .. " ms before station=" .. rec.station
            .. " (below " .. MIN_QUIET_MS .. " ms)")
    end
    local link = answers[rec.exchange]
    if link then
        tree:add(f.response_in, link):set_generated()
    end
    if info then
        return info
    end
    info = "station=" .. rec.station .. " out=" .. hex2(frame(3, 1):uint()) .. " line1=" .. quote(line1) ..
        " line2=" .. quote(line2)
    if rec.result == NO_ANSWER then info = info .. " no answer" end
    if stop then info = info .. " STOP" end
    return info .. " quiet=" .. (rec.quiet < 0 and "-" or tostring(rec.quiet))
end

local function dissect_answer(frame, tree, pinfo, rec)
    local n = frame:len()
    local address = rec.station + FIRST_ADDRESS
    tree:add(f.station, rec.station_range)
    if n > 0 then
        tree:add(f.answer, frame())
        tree:add(f.address, frame(0, 1))
    end
    -- The input byte of an answer of the right shape, as the monitor shows it.
    local shaped = n == ANSWER_SIZE and frame(0, 1):uint() == address and frame(2, 1):uint() == address
    if shaped then
        local input = tree:add(f.input, frame(1, 1))
        for i = 0, 7 do
            input:add(f["i" .. i], frame(1, 1))
        end
    end
    -- The monitor's verdict; bytes that cannot carry it make the answer invalid.
    local why = RESULT[rec.result]
    if rec.result == REJECTED then
        why = REASON[rec.reason] or "garbled"
    end
    if rec.result == ACCEPTED and not shaped then
        why = n < ANSWER_SIZE and "short" or (n == ANSWER_SIZE and frame(0, 1):uint() ~= frame(2, 1):uint()) and
            "garbled" or "wrong address"
        malformed(tree, "an accepted answer whose bytes are " .. why)
    end
    local valid = rec.result == ACCEPTED and shaped
    tree:add(f.result, rec.result_range, RESULT[rec.result] or "?")
    tree:add(f.valid, rec.result_range, valid)
    if not valid then
        tree:add(f.invalid, rec.reason_range, why)
    end
    local late = has(rec.flags, FLAG_LATE)
    tree:add(f.late, rec.flags_range, late)
    if has(rec.flags, FLAG_LATE_ANSWER) then
        tree:add(f.late_answer, rec.flags_range, true)
    end
    local request = requests[rec.exchange]
    local delay_ms
    if request then
        tree:add(f.response_to, request.frame):set_generated()
        local us = microseconds(pinfo) - request.us
        delay_ms = math.floor(us / 1000)
        tree:add(f.time, NSTime.new(math.floor(us / 1e6), (us % 1e6) * 1000)):set_generated()
    end
    local read = " ms after its request (the master's read ends " .. READ_END_MIN_MS .. " to " .. READ_END_MAX_MS ..
        " ms after it)"
    if late then
        tree:add_proto_expert_info(e.late, "station=" .. rec.station .. " answered " .. (delay_ms or "?") .. read)
    end
    if rec.result == BORDERLINE then
        tree:add_proto_expert_info(e.borderline, "station=" .. rec.station .. " answered " .. (delay_ms or "?") ..
            read .. ", read or not by the master's clock")
    end
    if rec.result == REJECTED then
        tree:add_proto_expert_info(e.rejected, "station=" .. rec.station ..
            " answer rejected by the master's check (" .. why .. ")")
    end

    local info = "station=" .. rec.station .. " "
    if has(rec.flags, FLAG_LATE_ANSWER) then
        info = "late answer: " .. info
    end
    local shown = shaped and "in=" .. hex2(frame(1, 1):uint()) or "answer=" .. hex_list(frame, n)
    if late or rec.result == BORDERLINE then
        info = info .. shown .. " after " .. (delay_ms or "?") .. " ms (" .. (late and "late" or "borderline") .. ")"
    elseif rec.result == NOT_READ then
        info = info .. shown .. " (not read)"
    elseif not valid then
        info = info .. "answer=" .. hex_list(frame, n) .. " (" .. why .. ")"
    else
        info = info .. shown
    end
    if delay_ms and not late and rec.result ~= BORDERLINE then
        info = info .. " latency=" .. delay_ms
    end
    return info
end

local function dissect_garbage(frame, tree, rec)
    local n = frame:len()
    tree:add(f.garbage_count, rec.count_range)
    if n > 0 then
        tree:add(f.garbage, frame())
    end
    local info = "garbage: " .. rec.count .. (rec.count == 1 and " byte: " or " bytes: ") .. hex_list(frame, n)
    if rec.count > n then
        info = info .. " ..."
    end
    tree:add_proto_expert_info(e.garbage, info)
    return info
end

function vorlan.dissector(tvb, pinfo, root)
    pinfo.cols.protocol = "VORLAN"
    local tree = root:add(vorlan, tvb())
    local size = tvb:len()
    if size < HEADER or tvb(0, 1):uint() ~= VERSION or not KIND[tvb(1, 1):uint()] then
        pinfo.cols.info = malformed(tree, "not a VORLAN frame record (" .. size .. " bytes)")
        return size
    end
    local rec = {
        kind = tvb(1, 1):uint(),
        result = tvb(2, 1):uint(),
        result_range = tvb(2, 1),
        flags = tvb(3, 1):uint(),
        flags_range = tvb(3, 1),
        reason = tvb(4, 1):uint(),
        reason_range = tvb(4, 1),
        station = tvb(5, 1):uint(),
        station_range = tvb(5, 1),
        exchange = tvb(8, 4):uint(),
        quiet = tvb(12, 4):int(),
        quiet_range = tvb(12, 4),
        count = tvb(16, 4):uint(),
        count_range = tvb(16, 4),
    }
    tree:add(f.kind, tvb(1, 1), KIND[rec.kind])
    local frame = tvb(HEADER):tvb()
    local info
    if rec.kind == GARBAGE then
        info = dissect_garbage(frame, tree, rec)
    elseif rec.station >= STATION_COUNT or not RESULT[rec.result] then
        info = malformed(tree, "station " .. rec.station .. " or result " .. rec.result .. " out of range")
    else
        tree:add(f.exchange, tvb(8, 4))
        -- Who speaks to whom, in the Source and Destination columns.
        local station = "station " .. rec.station
        if rec.kind == REQUEST then
            pinfo.cols.src, pinfo.cols.dst = "master", station
            requests[rec.exchange] = { frame = pinfo.number, us = microseconds(pinfo) }
            info = dissect_request(frame, tree, pinfo, rec)
        else
            pinfo.cols.src, pinfo.cols.dst = station, "master"
            answers[rec.exchange] = answers[rec.exchange] or pinfo.number
            info = dissect_answer(frame, tree, pinfo, rec)
        end
    end
    pinfo.cols.info = info
    return size
end
