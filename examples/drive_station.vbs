' Drives one VORLAN station through the Tarnock automation server, bound late
' (IDispatch). COM starts Tarnock.exe with /Automation when none runs; the
' station is sent what is set here once Tarnock polls it in server mode.
'
'   cscript //nologo drive_station.vbs [station [value [input-station [text]]]]
'
' Defaults: station 3, value 5, input station 7, text "Hello from VBScript".
' The last line is always END: a script host that stops on an error without
' a word is seen by its missing END.
Option Explicit

Dim args, station, value, inStation, text
Set args = WScript.Arguments
station = 3
value = 5
inStation = 7
text = "Hello from VBScript"
If args.Count > 0 Then station = CLng(args.Item(0))
If args.Count > 1 Then value = CLng(args.Item(1))
If args.Count > 2 Then inStation = CLng(args.Item(2))
If args.Count > 3 Then text = args.Item(3)

Dim server, about, inputValue, failed
failed = False

On Error Resume Next
Set server = CreateObject("Tarnock.TBusServer")
Check "CreateObject"

If Not failed Then
    about = server.About
    If Check("About") Then WScript.Echo "About: " & about
End If
If Not failed Then
    server.OutputSet station, value
    If Check("OutputSet") Then WScript.Echo "OutputSet(" & station & ", " & value & "): done"
End If
If Not failed Then
    server.LCDTxt station, text
    If Check("LCDTxt") Then WScript.Echo "LCDTxt(" & station & ", """ & text & """): done"
End If
If Not failed Then
    inputValue = server.InputGet(inStation)
    If Check("InputGet") Then WScript.Echo "InputGet(" & inStation & "): " & inputValue
End If
Set server = Nothing
On Error GoTo 0

WScript.Echo "END"
If failed Then WScript.Quit 1

' Reports the error of the last call, if any; True when there was none.
Function Check(what)
    Check = (Err.Number = 0)
    If Not Check Then
        WScript.Echo what & " failed: 0x" & Hex(Err.Number) & " " & Err.Description & " (" & Err.Source & ")"
        failed = True
        Err.Clear
    End If
End Function
