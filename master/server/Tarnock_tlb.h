#pragma once
// Interface, coclass and identifiers of the type library Tarnock 1.0:
// LIBID_Tarnock, IID_ITBusServer, CLSID_TBusServer and ITBusServer,
// as widl generates them from master/resources/Tarnock.idl.
#include "Tarnock_h.h"
