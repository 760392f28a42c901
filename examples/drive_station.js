// Drives one VORLAN station through the Tarnock automation server, bound late
// (IDispatch), from JScript. COM starts Tarnock.exe with /Automation when
// none runs.
//
//   cscript //nologo drive_station.js [station [value [input-station [text]]]]
//
// Defaults: station 3, value 5, input station 7, text "Hello from JScript".
// The last line is always END (see drive_station.vbs).
var args = WScript.Arguments;
var station = args.length > 0 ? parseInt(args.Item(0), 10) : 3;
var value = args.length > 1 ? parseInt(args.Item(1), 10) : 5;
var inStation = args.length > 2 ? parseInt(args.Item(2), 10) : 7;
var text = args.length > 3 ? String(args.Item(3)) : "Hello from JScript";

var failed = false;

// Runs one call; reports its error, if any.
function call(what, fn) {
    if (failed)
        return;
    try {
        fn();
    } catch (e) {
        var code = e.number < 0 ? e.number + 0x100000000 : e.number;
        WScript.Echo(what + " failed: 0x" + code.toString(16).toUpperCase() + " " + e.description);
        failed = true;
    }
}

var server = null;
call("CreateObject", function () { server = new ActiveXObject("Tarnock.TBusServer"); });
call("About", function () { WScript.Echo("About: " + server.About()); });
call("OutputSet", function () {
    server.OutputSet(station, value);
    WScript.Echo("OutputSet(" + station + ", " + value + "): done");
});
call("LCDTxt", function () {
    server.LCDTxt(station, text);
    WScript.Echo("LCDTxt(" + station + ", \"" + text + "\"): done");
});
call("InputGet", function () {
    WScript.Echo("InputGet(" + inStation + "): " + server.InputGet(inStation));
});
server = null;
CollectGarbage();

WScript.Echo("END");
if (failed)
    WScript.Quit(1);
