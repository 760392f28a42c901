#pragma once
// String resources of the server module (STRINGTABLE in TarnockServer.rc).
#define IDS_COMSERVER_CAPTION 61000
#define IDS_COMSERVER_TEXT1 61001
#define IDS_COMSERVER_TEXT2 61002
