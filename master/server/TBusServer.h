#pragma once
// The automation object TBusServer: four methods on the main window's station image.
#include "engine/BusState.h"
#include "com/ComDispatch.h"
#include "com/ComObject.h"
#include "server/Tarnock_tlb.h"

// The station image the objects act on: the main window's BusState, set by
// the window for its lifetime. Calls while none is set fail with an error
// object instead of touching memory.
vorlan::engine::BusState* TBusServerImage();
void SetTBusServerImage(vorlan::engine::BusState* image);

// Fixed names: clients call the methods, and name the parameters, as the type library has them.
class TTBusServerImpl : public CComObjectRoot,
                        public CComCoClass<TTBusServerImpl, &CLSID_TBusServer>,
                        public IDispatchImpl<ITBusServer, &IID_ITBusServer, &LIBID_Tarnock, 1, 0,
                                             CComTypeInfoHolder> {
public:
    static const ComMapEntry* GetComMap();
    static const char* GetClassName() { return "TTBusServerImpl"; }

    STDMETHOD(About)(BSTR* Name) override;
    STDMETHOD(LCDTxt)(int Address, BSTR LCDTxt) override;
    STDMETHOD(OutputSet)(int Address, int OutValue) override;
    STDMETHOD(InputGet)(int Address, LONG* InputValue) override;
};

// ProgID of the class as registered.
extern const char kTBusServerProgId[];
