// The automation object in-process: interface maps, counts, aggregation, the
// four methods on a test station image, late binding through the type library.
#include <gtest/gtest.h>

#include <dispex.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "server/TBusServer.h"
#include "server/Tarnock_atl.h"
#include "com_test_support.h"

using namespace vorlan::engine;
using namespace vorlan::protocol;

TComModule ComModule;

namespace {

IClassFactory* NewFactory()
{
    ObjectMapEntry& e = TarnockObjectMap()[0];
    IClassFactory* cf = nullptr;
    EXPECT_EQ(e.createClassObject(e.createInstance, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    return cf;
}

class ComObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ComModule.ObjectMap)
            ComModule.Init(TarnockObjectMap(), GetModuleHandleA(nullptr));
        ComModule.SetParameters({});
        state_.SetInitialValues();
        SetTBusServerImage(&state_);
        TraceLines().clear();
        AtlSetTraceSink(&CaptureTrace);
        factory_ = NewFactory();
        ASSERT_NE(factory_, nullptr);
        locks_ = ComModule.GetLockCount();
    }
    void TearDown() override
    {
        if (factory_)
            factory_->Release();
        AtlSetTraceSink(nullptr);
        SetTBusServerImage(nullptr);
        EXPECT_EQ(ComModule.GetLockCount(), locks_);
    }
    ITBusServer* NewServer()
    {
        ITBusServer* s = nullptr;
        EXPECT_EQ(factory_->CreateInstance(nullptr, IID_ITBusServer, reinterpret_cast<void**>(&s)), S_OK);
        return s;
    }

    BusState state_;
    IClassFactory* factory_ = nullptr;
    LONG locks_ = 0;
};

TEST_F(ComObject, QueryInterfaceAnswersTheMapAndRefusesTheRest)
{
    IUnknown* unk = nullptr;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);

    struct Case {
        const IID* iid;
        HRESULT hr;
        const char* trace;
    };
    const IID iidDispatchEx = __uuidof(IDispatchEx);
    const Case cases[] = {
        {&IID_IUnknown, S_OK, "TTBusServerImpl - IUnknown"},
        {&IID_ITBusServer, S_OK, "TTBusServerImpl - ITBusServer"},
        {&IID_IDispatch, S_OK, "TTBusServerImpl - IDispatch"},
        {&IID_ISupportErrorInfo, E_NOINTERFACE, nullptr},
        {&iidDispatchEx, E_NOINTERFACE, nullptr},
        {&IID_IClassFactory, E_NOINTERFACE, nullptr},
        {&IID_IConnectionPointContainer, E_NOINTERFACE, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(AtlGuidText(*c.iid));
        TraceLines().clear();
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(unk->QueryInterface(*c.iid, &p), c.hr);
        ASSERT_EQ(TraceLines().size(), 1u);
        if (c.hr == S_OK) {
            // One object, one chain of interfaces: every answer is the same pointer.
            EXPECT_EQ(p, static_cast<void*>(unk));
            EXPECT_EQ(TraceLines()[0], c.trace);
            static_cast<IUnknown*>(p)->Release();
        } else {
            EXPECT_EQ(p, nullptr);
            const std::string& line = TraceLines()[0];
            EXPECT_EQ(line.rfind("TTBusServerImpl - ", 0), 0u) << line;
            EXPECT_GE(line.size(), std::strlen(" - failed"));
            EXPECT_EQ(line.substr(line.size() - 9), " - failed") << line;
        }
    }
    EXPECT_EQ(unk->QueryInterface(IID_ITBusServer, nullptr), E_POINTER);
    EXPECT_EQ(unk->Release(), 0u);

    TraceLines().clear();
    IUnknown* cfUnk = nullptr;
    ASSERT_EQ(factory_->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&cfUnk)), S_OK);
    cfUnk->Release();
    void* p = nullptr;
    EXPECT_EQ(factory_->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
    ASSERT_EQ(TraceLines().size(), 2u);
    EXPECT_EQ(TraceLines()[0], "CComClassFactory - IClassFactory");
    EXPECT_EQ(TraceLines()[1], "CComClassFactory - IDispatch - failed");
}

TEST_F(ComObject, RefusedInterfacesAreTracedUnderTheirRegisteredNamesCallAfterCall)
{
    // Two interfaces with names of this test's own, and more unnamed ones than
    // the trace keeps names of: a script host's repeated queries, and a
    // client asking for one identifier after another.
    const IID named[2] = {{0x7c1d0a11, 0x2b3e, 0x4f50, {0x91, 0x2a, 0x10, 0x3b, 0x4c, 0x5d, 0x6e, 0x01}},
                          {0x7c1d0a11, 0x2b3e, 0x4f50, {0x91, 0x2a, 0x10, 0x3b, 0x4c, 0x5d, 0x6e, 0x02}}};
    const char* names[2] = {"ITestOnlyFirst", "ITestOnlySecond"};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(AtlRegSetString(HKEY_CLASSES_ROOT, "Interface\\" + AtlGuidText(named[i]), "", names[i]),
                  ERROR_SUCCESS);
    std::vector<IID> unnamed;
    for (unsigned long n = 0; n < 12; ++n)
        unnamed.push_back({0x7c1d0b00 + n, 0x2b3e, 0x4f50, {0x91, 0x2a, 0x10, 0x3b, 0x4c, 0x5d, 0x6e, 0x03}});

    ITBusServer* s = NewServer();
    ASSERT_NE(s, nullptr);
    auto refused = [&](const IID& iid) {
        TraceLines().clear();
        void* p = nullptr;
        EXPECT_EQ(s->QueryInterface(iid, &p), E_NOINTERFACE);
        return TraceLines().size() == 1 ? TraceLines()[0] : std::string("lines: ") + std::to_string(TraceLines().size());
    };
    const std::string first = std::string("TTBusServerImpl - ") + names[0] + " - failed";
    const std::string second = std::string("TTBusServerImpl - ") + names[1] + " - failed";
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(refused(named[0]), first) << "call " << call;
        EXPECT_EQ(refused(named[1]), second) << "call " << call;
    }
    for (const IID& iid : unnamed)
        EXPECT_EQ(refused(iid), "TTBusServerImpl - " + AtlGuidText(iid) + " - failed");
    EXPECT_EQ(refused(named[1]), second);
    EXPECT_EQ(refused(named[0]), first);
    s->Release();
    for (const IID& iid : named)
        AtlRegDeleteTree(HKEY_CLASSES_ROOT, "Interface\\" + AtlGuidText(iid));
}

TEST_F(ComObject, LockCountCountsObjectsAndServerLocksOnly)
{
    // A factory alone holds no lock.
    IClassFactory* second = NewFactory();
    EXPECT_EQ(ComModule.GetLockCount(), locks_);

    ITBusServer* a = NewServer();
    EXPECT_EQ(ComModule.GetLockCount(), locks_ + 1);
    ITBusServer* b = NewServer();
    EXPECT_EQ(ComModule.GetLockCount(), locks_ + 2);
    EXPECT_EQ(second->LockServer(TRUE), S_OK);
    EXPECT_EQ(ComModule.GetLockCount(), locks_ + 3);

    a->AddRef();
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(ComModule.GetLockCount(), locks_ + 3);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(ComModule.GetLockCount(), locks_ + 1);
    EXPECT_EQ(second->LockServer(FALSE), S_OK);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(ComModule.GetLockCount(), locks_);

    // The type info is cached only while objects use it.
    EXPECT_EQ(TTBusServerImpl::_tih.m_dwRef, 0);
    EXPECT_EQ(TTBusServerImpl::_tih.m_pInfo.load(), nullptr);
}

TEST_F(ComObject, CreateInstanceFailuresLeaveNoObject)
{
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_ITBusServer, nullptr), E_POINTER);

    // A refused interface destroys the new object at once.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_ISupportErrorInfo, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ComModule.GetLockCount(), locks_);
    EXPECT_EQ(TTBusServerImpl::_tih.m_dwRef, 0);
}

// An outer object that owns the aggregate and counts what reaches it.
class FakeOuter : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        ++queries;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }

    IUnknown* inner = nullptr;
    ULONG refs = 1;
    int queries = 0;
};

TEST_F(ComObject, AggregationRefusesAllButIUnknown)
{
    FakeOuter outer;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(&outer, IID_ITBusServer, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ComModule.GetLockCount(), locks_);
    EXPECT_EQ(outer.refs, 1u);
}

TEST_F(ComObject, AggregateForwardsCountsOfItsInterfacesToTheOuter)
{
    FakeOuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    outer.inner = inner;
    EXPECT_EQ(ComModule.GetLockCount(), locks_ + 1);
    EXPECT_EQ(outer.refs, 1u); // creation does not touch the outer's count

    // The aggregate's own IUnknown answers IUnknown with itself, its own count.
    IUnknown* again = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, inner);
    EXPECT_EQ(again->Release(), 1u);

    // Other identifiers go to the inner map; the answer's AddRef reaches the outer.
    ITBusServer* server = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_ITBusServer, reinterpret_cast<void**>(&server)), S_OK);
    EXPECT_EQ(outer.refs, 2u);
    EXPECT_EQ(server->AddRef(), 3u);
    EXPECT_EQ(server->Release(), 2u);
    EXPECT_EQ(inner->AddRef(), 2u); // own count untouched by the interface's counts
    EXPECT_EQ(inner->Release(), 1u);

    // The inner interface's QueryInterface is the outer's.
    const int before = outer.queries;
    IUnknown* controlling = nullptr;
    ASSERT_EQ(server->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&controlling)), S_OK);
    EXPECT_EQ(controlling, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.queries, before + 1);
    controlling->Release();

    EXPECT_EQ(server->OutputSet(9, 77), S_OK);
    EXPECT_EQ(state_.Outputs[9].load(), 77);

    EXPECT_EQ(server->Release(), 1u);
    EXPECT_EQ(outer.refs, 1u);
    outer.inner = nullptr;
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(ComModule.GetLockCount(), locks_);
}

TEST_F(ComObject, AboutReturnsANewStringEachCall)
{
    ITBusServer* s = NewServer();
    BSTR a = nullptr, b = nullptr;
    ASSERT_EQ(s->About(&a), S_OK);
    ASSERT_EQ(s->About(&b), S_OK);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, L"VORLAN COM server");
    EXPECT_STREQ(b, L"VORLAN COM server");
    EXPECT_EQ(SysStringLen(a), 17u);
    SysFreeString(a);
    SysFreeString(b);
    s->Release();
}

TEST_F(ComObject, OutputSetStoresAll32BitsAndTheLowByteIsSent)
{
    ITBusServer* s = NewServer();
    const struct {
        int value;
        std::uint8_t sent;
    } cases[] = {{511, 0xFF}, {-1, 0xFF}, {256, 0x00}, {3, 0x03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(s->OutputSet(5, c.value), S_OK);
        EXPECT_EQ(state_.Outputs[5].load(), c.value);
        std::uint8_t header[kHeaderSize];
        BuildHeader(header, AddressByte(5), static_cast<std::uint8_t>(state_.Outputs[5].load()));
        EXPECT_EQ(header[3], c.sent);
    }
    EXPECT_EQ(state_.Outputs[4].load(), 256);
    s->Release();
}

TEST_F(ComObject, LcdTxtStoresTheWholeTextAndNullAsEmpty)
{
    ITBusServer* s = NewServer();
    const std::wstring w45 = L"0123456789abcdefghijABCDEFGHIJ0123456789XYZ!?";
    ASSERT_EQ(w45.size(), 45u);
    BSTR t = SysAllocString(w45.c_str());
    ASSERT_EQ(s->LCDTxt(3, t), S_OK);
    SysFreeString(t);
    EXPECT_EQ(state_.LcdText[3].Get(), "0123456789abcdefghijABCDEFGHIJ0123456789XYZ!?");
    char text[kTextSize + 1];
    BuildTextFromStation(text, state_.LcdText[3].Get());
    EXPECT_EQ(std::string(text), "0123456789abcdefghijABCDEFGHIJ0123456789");

    ASSERT_EQ(s->LCDTxt(7, nullptr), S_OK);
    EXPECT_EQ(state_.LcdText[7].Get(), "");
    BSTR empty = SysAllocString(L"");
    ASSERT_EQ(s->LCDTxt(8, empty), S_OK);
    SysFreeString(empty);
    EXPECT_EQ(state_.LcdText[8].Get(), "");
    EXPECT_EQ(state_.LcdText[9].Get(), std::string(40, ' '));
    s->Release();
}

TEST_F(ComObject, LcdTxtRefusesATextLongerThanTheLimit)
{
    ITBusServer* s = NewServer();
    const std::wstring longest(1024, L'x');
    BSTR t = SysAllocString(longest.c_str());
    ASSERT_EQ(s->LCDTxt(3, t), S_OK);
    SysFreeString(t);
    EXPECT_EQ(state_.LcdText[3].Get(), std::string(1024, 'x'));
    for (std::size_t length : {std::size_t{1025}, std::size_t{1} << 20}) {
        SCOPED_TRACE(length);
        BSTR t = SysAllocString(std::wstring(length, L'y').c_str());
        EXPECT_EQ(s->LCDTxt(3, t), E_INVALIDARG);
        SysFreeString(t);
        const TakenError e = TakeErrorInfo();
        ASSERT_TRUE(e.present);
        EXPECT_EQ(e.description, "LCDTxt takes a text of at most 1024 characters.");
        EXPECT_EQ(state_.LcdText[3].Get(), std::string(1024, 'x'));
    }
    s->Release();
}

TEST_F(ComObject, InputGetReturnsTheSignExtendedInput)
{
    ITBusServer* s = NewServer();
    state_.Inputs[7] = -1; // accepted input byte 0xFF
    state_.Inputs[8] = -128;
    const struct {
        int address;
        LONG expected;
    } cases[] = {{7, -1}, {8, -128}, {9, 0}};
    for (const auto& c : cases) {
        LONG v = 12345;
        ASSERT_EQ(s->InputGet(c.address, &v), S_OK);
        EXPECT_EQ(v, c.expected) << c.address;
    }
    EXPECT_EQ(s->InputGet(7, nullptr), E_POINTER);
    s->Release();
}

TEST_F(ComObject, AddressOutsideStationsIsRefusedWithTheRange)
{
    ITBusServer* s = NewServer();
    BSTR t = SysAllocString(L"hello");
    for (int a : {-1, 64, 1000, INT_MIN}) {
        SCOPED_TRACE(a);
        LONG v = 42;
        const HRESULT results[] = {s->OutputSet(a, 1), s->LCDTxt(a, t), s->InputGet(a, &v)};
        for (HRESULT hr : results) {
            EXPECT_EQ(hr, E_INVALIDARG);
        }
        EXPECT_EQ(v, 42);
        // Each call left its own error object; the last one is checked.
        const TakenError e = TakeErrorInfo();
        ASSERT_TRUE(e.present);
        EXPECT_TRUE(IsEqualGUID(e.guid, IID_ITBusServer));
        EXPECT_NE(e.description.find("0 to 63"), std::string::npos) << e.description;
    }
    SysFreeString(t);
    for (int n = 0; n < kStationCount; ++n) {
        EXPECT_EQ(state_.Outputs[n].load(), 256);
        EXPECT_EQ(state_.LcdText[n].Get(), std::string(40, ' '));
    }
    s->Release();
}

TEST_F(ComObject, NoStationImageGivesAnErrorObjectNotACrash)
{
    SetTBusServerImage(nullptr);
    ITBusServer* s = NewServer();
    EXPECT_EQ(s->OutputSet(1, 2), DISP_E_EXCEPTION);
    const TakenError e = TakeErrorInfo();
    ASSERT_TRUE(e.present);
    EXPECT_TRUE(IsEqualGUID(e.guid, IID_ITBusServer));
    EXPECT_EQ(e.description, "The station image is not available.");
    LONG v = 5;
    EXPECT_EQ(s->InputGet(1, &v), DISP_E_EXCEPTION);
    EXPECT_EQ(v, 5);
    BSTR about = nullptr;
    EXPECT_EQ(s->About(&about), S_OK);
    SysFreeString(about);
    s->Release();
}

// ---- the type library and late binding ----

class ComTypeLibrary : public ComObject {};

TEST_F(ComTypeLibrary, CarriesTheDeclaredInterface)
{
    ITypeLib* lib = nullptr;
    const std::wstring path = std::wstring(L"") + [] {
        wchar_t p[MAX_PATH];
        GetModuleFileNameW(nullptr, p, MAX_PATH);
        return std::wstring(p);
    }();
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);

    TLIBATTR* la = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
    EXPECT_TRUE(IsEqualGUID(la->guid, LIBID_Tarnock));
    EXPECT_EQ(la->lcid, 0x409u);
    EXPECT_EQ(la->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    EXPECT_EQ(la->wMajorVerNum, 1);
    EXPECT_EQ(la->wMinorVerNum, 0);
    // No declared flags; the loader itself adds LIBFLAG_FHASDISKIMAGE.
    EXPECT_EQ(la->wLibFlags & (LIBFLAG_FRESTRICTED | LIBFLAG_FCONTROL | LIBFLAG_FHIDDEN), 0);
    lib->ReleaseTLibAttr(la);

    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"Tarnock");
    EXPECT_STREQ(doc, L"Tarnock Library");
    SysFreeString(name);
    SysFreeString(doc);

    // The coclass: creatable, ITBusServer as its default interface.
    ITypeInfo* co = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_TBusServer, &co), S_OK);
    TYPEATTR* ca = nullptr;
    ASSERT_EQ(co->GetTypeAttr(&ca), S_OK);
    EXPECT_EQ(ca->typekind, TKIND_COCLASS);
    EXPECT_TRUE(ca->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(ca->cImplTypes, 1);
    co->ReleaseTypeAttr(ca);
    INT implFlags = 0;
    ASSERT_EQ(co->GetImplTypeFlags(0, &implFlags), S_OK);
    EXPECT_TRUE(implFlags & IMPLTYPEFLAG_FDEFAULT);
    ASSERT_EQ(co->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_STREQ(doc, L"TBusServer Object");
    SysFreeString(doc);
    co->Release();

    // The vtable view of the dual interface: 11 slots, the four methods in order.
    ITypeInfo* disp = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITBusServer, &disp), S_OK);
    ASSERT_EQ(disp->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_STREQ(doc, L"Dispatch interface for TBusServer Object");
    SysFreeString(doc);
    HREFTYPE ref = 0;
    ASSERT_EQ(disp->GetRefTypeOfImplType(-1, &ref), S_OK);
    ITypeInfo* itf = nullptr;
    ASSERT_EQ(disp->GetRefTypeInfo(ref, &itf), S_OK);
    TYPEATTR* ia = nullptr;
    ASSERT_EQ(itf->GetTypeAttr(&ia), S_OK);
    EXPECT_EQ(ia->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(IsEqualGUID(ia->guid, IID_ITBusServer));
    const WORD flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    EXPECT_EQ(ia->wTypeFlags & flags, flags);
    EXPECT_EQ(ia->cbSizeVft, 11 * sizeof(void*));
    EXPECT_EQ(ia->cFuncs, 4);
    itf->ReleaseTypeAttr(ia);

    const struct {
        const wchar_t* names[3];
        UINT count;
        MEMBERID id;
        VARTYPE params[2];
    } methods[] = {
        {{L"About", L"Name"}, 2, 1, {VT_PTR}},
        {{L"LCDTxt", L"Address", L"LCDTxt"}, 3, 2, {VT_INT, VT_BSTR}},
        {{L"OutputSet", L"Address", L"OutValue"}, 3, 3, {VT_INT, VT_INT}},
        {{L"InputGet", L"Address", L"InputValue"}, 3, 4, {VT_INT, VT_PTR}},
    };
    for (UINT i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(itf->GetFuncDesc(i, &fd), S_OK);
        EXPECT_EQ(fd->memid, methods[i].id);
        EXPECT_EQ(fd->invkind, INVOKE_FUNC);
        EXPECT_EQ(fd->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(fd->callconv, CC_STDCALL);
        EXPECT_EQ(fd->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT);
        ASSERT_EQ(fd->cParams, static_cast<SHORT>(methods[i].count - 1));
        for (SHORT p = 0; p < fd->cParams; ++p)
            EXPECT_EQ(fd->lprgelemdescParam[p].tdesc.vt, methods[i].params[p]) << p;
        BSTR names[3] = {};
        UINT got = 0;
        ASSERT_EQ(itf->GetNames(fd->memid, names, 3, &got), S_OK);
        EXPECT_EQ(got, methods[i].count);
        for (UINT n = 0; n < got; ++n) {
            EXPECT_STREQ(names[n], methods[i].names[n]);
            SysFreeString(names[n]);
        }
        itf->ReleaseFuncDesc(fd);
    }
    itf->Release();
    disp->Release();
    lib->Release();
}

HRESULT CallByName(IDispatch* d, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result,
                   EXCEPINFO* excep)
{
    DISPID id = 0;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    UINT argErr = 0;
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, excep, &argErr);
}

VARIANT Int(int v)
{
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_I4;
    V_I4(&x) = v;
    return x;
}

TEST_F(ComTypeLibrary, LateBindingNeedsTheRegisteredLibraryAndReachesTheMethods)
{
    // Start unregistered: the holder reports the failure and retries later.
    UnRegisterTypeLib(LIBID_Tarnock, 1, 0, 0x409, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    AtlUnregisterNeutralTypeLib(LIBID_Tarnock, 1, 0);

    ITBusServer* s = NewServer();
    IDispatch* d = s;
    UINT count = 0;
    EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    DISPID id = 0;
    LPOLESTR about = const_cast<LPOLESTR>(L"About");
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &about, 1, LOCALE_USER_DEFAULT, &id), TYPE_E_LIBNOTREGISTERED);

    ASSERT_EQ(ComModule.RegisterTypeLib(), S_OK);
    std::string neutral;
    EXPECT_TRUE(AtlRegGetString(HKEY_CLASSES_ROOT,
                                AtlNeutralTypeLibKey(LIBID_Tarnock, 1, 0) + "\\" + TypeLibKind(), "", neutral));
    EXPECT_EQ(neutral, ComModule.ModuleFileName());

    const struct {
        const wchar_t* name;
        DISPID id;
    } ids[] = {{L"About", 1}, {L"LCDTxt", 2}, {L"OutputSet", 3}, {L"InputGet", 4}, {L"outputset", 3}};
    for (const auto& c : ids) {
        LPOLESTR n = const_cast<LPOLESTR>(c.name);
        ASSERT_EQ(d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    LPOLESTR named[3] = {const_cast<LPOLESTR>(L"OutputSet"), const_cast<LPOLESTR>(L"OutValue"),
                         const_cast<LPOLESTR>(L"Address")};
    DISPID namedIds[3] = {};
    ASSERT_EQ(d->GetIDsOfNames(IID_NULL, named, 3, LOCALE_USER_DEFAULT, namedIds), S_OK);
    EXPECT_EQ(namedIds[0], 3);
    EXPECT_EQ(namedIds[1], 1);
    EXPECT_EQ(namedIds[2], 0);

    ITypeInfo* ti = nullptr;
    ASSERT_EQ(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &ti), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&ta), S_OK);
    EXPECT_TRUE(IsEqualGUID(ta->guid, IID_ITBusServer));
    ti->ReleaseTypeAttr(ta);
    ti->Release();
    EXPECT_EQ(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr), E_POINTER);

    VARIANT r;
    VariantInit(&r);
    ASSERT_EQ(CallByName(d, L"OutputSet", {Int(5), Int(511)}, &r, nullptr), S_OK);
    EXPECT_EQ(state_.Outputs[5].load(), 511);

    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"late bound");
    ASSERT_EQ(CallByName(d, L"LCDTxt", {Int(6), text}, &r, nullptr), S_OK);
    VariantClear(&text);
    EXPECT_EQ(state_.LcdText[6].Get(), "late bound");

    state_.Inputs[7] = -1;
    VariantInit(&r);
    ASSERT_EQ(CallByName(d, L"InputGet", {Int(7)}, &r, nullptr), S_OK);
    ASSERT_EQ(V_VT(&r), VT_I4);
    EXPECT_EQ(V_I4(&r), -1);

    VariantInit(&r);
    ASSERT_EQ(CallByName(d, L"About", {}, &r, nullptr), S_OK);
    ASSERT_EQ(V_VT(&r), VT_BSTR);
    EXPECT_STREQ(V_BSTR(&r), L"VORLAN COM server");
    VariantClear(&r);

    // A refused Address reaches a late-bound client as an exception with the range.
    EXCEPINFO ex = {};
    VariantInit(&r);
    EXPECT_EQ(CallByName(d, L"OutputSet", {Int(64), Int(1)}, &r, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.scode, E_INVALIDARG);
    EXPECT_NE(Narrow(ex.bstrDescription).find("0 to 63"), std::string::npos) << Narrow(ex.bstrDescription);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    EXPECT_EQ(state_.Outputs[63].load(), 256);

    EXPECT_NE(TTBusServerImpl::_tih.m_pInfo.load(), nullptr);
    s->Release();
    // The last user gone, the cached type info went with it.
    EXPECT_EQ(TTBusServerImpl::_tih.m_pInfo.load(), nullptr);
}

// A late-bound call with too many or too few arguments is refused before
// any method runs: no argument is taken for another.
TEST_F(ComTypeLibrary, WrongArgumentCountsAreRefusedAndChangeNothing)
{
    ASSERT_EQ(ComModule.RegisterTypeLib(), S_OK);
    ITBusServer* s = NewServer();
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"surplus");
    const struct {
        const wchar_t* name;
        std::vector<VARIANT> args;
    } calls[] = {
        {L"OutputSet", {Int(5), Int(1), Int(7)}},
        {L"OutputSet", {Int(5)}},
        {L"OutputSet", {}},
        {L"LCDTxt", {Int(5), text, text}},
        {L"LCDTxt", {Int(5)}},
        {L"InputGet", {Int(5), Int(6)}},
        {L"InputGet", {}},
        {L"About", {Int(5)}},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(Narrow(c.name) + " with " + std::to_string(c.args.size()) + " arguments");
        VARIANT r;
        VariantInit(&r);
        EXPECT_EQ(CallByName(s, c.name, c.args, &r, nullptr), DISP_E_BADPARAMCOUNT);
        EXPECT_EQ(V_VT(&r), VT_EMPTY);
    }
    VariantClear(&text);
    for (int n = 0; n < kStationCount; ++n) {
        EXPECT_EQ(state_.Outputs[n].load(), 256) << n;
        EXPECT_EQ(state_.LcdText[n].Get(), std::string(40, ' ')) << n;
    }
    s->Release();
}

} // namespace
