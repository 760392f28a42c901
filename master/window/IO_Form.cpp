#include "window/IO_Form.h"

#include <cstdio>

#include "server/TBusServer.h"
#include "window/SelStat.h"

using namespace vorlan::engine;
using namespace vorlan::line;
using namespace vorlan::thread;

TForm1* Form1 = nullptr;

namespace {

// The shell is loaded when help is first asked for, not at every start.
HINSTANCE WINAPI ShellExecuteOnFirstUse(HWND h, LPCSTR op, LPCSTR file, LPCSTR params, LPCSTR dir, INT show)
{
    HMODULE shell = LoadLibraryA("shell32.dll");
    // Through void (*)(): the cast GCC accepts between function types.
    const auto found = shell ? reinterpret_cast<void (*)()>(GetProcAddress(shell, "ShellExecuteA")) : nullptr;
    if (!found)
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DLLNOTFOUND));
    return reinterpret_cast<decltype(&ShellExecuteA)>(found)(h, op, file, params, dir, show);
}

const char kMaker[] = "the VORLAN bus team";
const char kMail[] = "vorlan-bus@example.org";
const char kHomePage[] = "https://example.org/vorlan";

std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines)
        text += (text.empty() ? "" : "\n") + std::string(line);
    return text;
}

std::string AboutText()
{
    return std::string("Tarnock  version 1.1 .\n") + "Date:   5-3-2002.\n" + "Made by: " + kMaker + "\n" +
           "e-mail: " + kMail + "\n" + "HomePage: " + kHomePage + ".\n" + "\n" +
           // Short lines: message boxes wrap long ones at a width of their own.
           Lines({"This program comes without warranty of any",
                  "kind, expressed or implied, including its",
                  "fitness for any particular purpose.",
                  "You use it entirely at your own risk.",
                  "Should the program prove faulty, you alone",
                  "bear the cost of all servicing, repair or",
                  "correction that becomes necessary.",
                  "Neither the author nor anyone who passes",
                  "the program on is liable to you for any",
                  "damage, loss or harm that comes from using",
                  "it or from being unable to use it, even when",
                  "told that such damage might occur."}) +
           "\n" + "No technical support is available.\n" + "\n" + "\n" +
           Lines({"Thank you for running the VORLAN bus.", "May every station answer on the first call."});
}

}  // namespace

decltype(&ShellExecuteA) HelpShellExecute = &ShellExecuteOnFirstUse;

TForm1::TForm1(TComponent* owner) : TForm1(owner, SystemTickClock()) {}

TForm1::TForm1(TComponent* owner, TickClock& clock) : TForm(owner)
{
    // The poll thread's hand-offs run on this thread from any message loop.
    BindHandOff(handOff_);
    handOffBound_ = true;
    engine_ = std::make_unique<BusEngine>(line_, clock, *this, handOff_);
    try {
        Construct();
    } catch (...) {
        // No destructor runs for a half-built window.
        if (TBusServerImage() == &engine_->S)
            SetTBusServerImage(nullptr);
        UnbindHandOff(handOff_);
        throw;
    }
}

TForm1::~TForm1()
{
    // A window that goes without its close query (the automation server's
    // quit) may still have a poll thread: the engine ends it while the
    // components it reports to still exist.
    if (TBusServerImage() == &engine_->S)
        SetTBusServerImage(nullptr);
    engine_.reset();
    if (handOffBound_)
        UnbindHandOff(handOff_);
}

void TForm1::Construct()
{
    TFORM1_PUBLISHED(VCL_PUBLISH, VCL_BIND)
    InitForm("TFORM1");
}

// ------------------------------------------------------------------- window

void TForm1::FormCreate(TObject*)
{
    // One component group a line: the header, the outputs, the two text lines, the inputs.
    // clang-format off
    panels_[0] = {GroupBox1, Label3, Label29, UpDown2, Button5, Label38,
                  {CheckBox9, CheckBox10, CheckBox11, CheckBox12, CheckBox13, CheckBox14, CheckBox15, CheckBox16},
                  Edit4, Edit5,
                  {Label30, Label31, Label32, Label33, Label34, Label35, Label36, Label37}};
    panels_[1] = {GroupBox2, Label52, Label53, UpDown3, Button6, Label55,
                  {CheckBox17, CheckBox18, CheckBox19, CheckBox20, CheckBox21, CheckBox22, CheckBox23, CheckBox24},
                  Edit6, Edit7,
                  {Label44, Label45, Label46, Label47, Label48, Label49, Label50, Label51}};
    panels_[2] = {GroupBox3, Label70, Label71, UpDown4, Button7, Label69,
                  {CheckBox25, CheckBox26, CheckBox27, CheckBox28, CheckBox29, CheckBox30, CheckBox31, CheckBox32},
                  Edit8, Edit9,
                  {Label60, Label61, Label62, Label63, Label64, Label65, Label66, Label67}};
    panels_[3] = {GroupBox4, Label20, Label21, UpDown1, Button1, Label19,
                  {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7, CheckBox8},
                  Edit2, Edit3,
                  {Label10, Label11, Label12, Label13, Label14, Label15, Label16, Label17}};
    // clang-format on
    for (int p = 1; p <= kPanelCount; ++p) {
        // Typing reaches the poll thread without any key to confirm it.
        TNotifyEvent publish = [this, p](TObject*) { PublishPanel(p); };
        Panels(p).line1->OnChange = publish;
        Panels(p).line2->OnChange = publish;
    }

    Application->SetTitle("VORLAN Master");
    const char* priority = SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) ? "SetPriorityClass = true."
                                                                                     : "SetPriorityClass = false.";
    // Initial values before the start-up message: an automation client may
    // write to the station image while the message is shown.
    engine_->InitState();
    SetTBusServerImage(&engine_->S);
    ::ShowMessage(std::string("Tarnock  version 1.1 .\n") + "Date: 5-3-2002.\n" + "Made by: " + kMaker + "\n" +
                  "\n" + priority);
}

void TForm1::FormCloseQuery(TObject*, bool& CanClose)
{
    engine_->StopBroadcast();
    engine_->CloseHandling();
    CanClose = true;
}

void TForm1::FormDestroy(TObject*)
{
    Timer1->SetEnabled(false);
    SetTBusServerImage(nullptr);
    UnbindHandOff(handOff_);
    handOffBound_ = false;
}

void TForm1::Timer1Timer(TObject*)
{
    engine_->TimerTick();
}

// -------------------------------------------------------------------- menus

void TForm1::Run1Click(TObject*)
{
    engine_->Run();
}

void TForm1::Stop1Click(TObject*)
{
    engine_->Stop();
}

void TForm1::Exit1Click(TObject*)
{
    Close();
}

void TForm1::Init1Click(TObject*)
{
    engine_->OpenPortCommand();
}

void TForm1::SelectPort(TMenuItem* item, const char* name)
{
    item->SetChecked(true);
    std::snprintf(engine_->S.PortName, sizeof engine_->S.PortName, "%s", name);
    SetStatusText(0, std::string("Port: ") + name);
}

void TForm1::Com1Click(TObject*)
{
    SelectPort(Com1, "COM1");
}

void TForm1::Com2Click(TObject*)
{
    SelectPort(Com2, "COM2");
}

void TForm1::Com3Click(TObject*)
{
    SelectPort(Com3, "COM3");
}

void TForm1::Com4Click(TObject*)
{
    SelectPort(Com4, "COM4");
}

void TForm1::Slave1Click(TObject*)
{
    for (int p = 1; p <= kPanelCount; ++p)
        Panels(p).box->Hide();
    SelStatFrm->PollMask = &engine_->S.PollMask;
    SelStatFrm->ShowModal();
    engine_->S.ServerMode.store(true);
    SetStatusText(4, "Server mode.");
    Label2->SetCaption("Server mode");
}

void TForm1::Normalmode1Click(TObject*)
{
    for (int p = 1; p <= kPanelCount; ++p)
        Panels(p).box->Show();
    engine_->S.ServerMode.store(false);
    SetStatusText(4, "Form mode");
    Label2->SetCaption("Form mode");
}

void TForm1::Contents1Click(TObject*)
{
    // The page lies beside the program, whatever folder it was started in
    // (by COM, or from a shortcut); what the shell answers is not shown.
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, n < sizeof path ? n : 0);
    folder.erase(folder.find_last_of("\\/:") + 1);
    HelpShellExecute(nullptr, "open", "vorlan2.html", nullptr, folder.empty() ? nullptr : folder.c_str(),
                     SW_RESTORE);
}

void TForm1::About1Click(TObject*)
{
    ::ShowMessage(AboutText());
}

// ----------------------------------------------------------- station panels

void TForm1::UpDown2Click(TObject*, TUDBtnType) { ChooseNumber(1); }
void TForm1::Button5Click(TObject*) { SetStation(1); }
void TForm1::UpDown3Click(TObject*, TUDBtnType) { ChooseNumber(2); }
void TForm1::Button6Click(TObject*) { SetStation(2); }
void TForm1::UpDown4Click(TObject*, TUDBtnType) { ChooseNumber(3); }
void TForm1::Button7Click(TObject*) { SetStation(3); }
void TForm1::UpDown1Click(TObject*, TUDBtnType) { ChooseNumber(4); }
void TForm1::Button1Click(TObject*) { SetStation(4); }
void TForm1::CheckBox1Click(TObject*) { SwitchOutput(4, 0); }
void TForm1::CheckBox2Click(TObject*) { SwitchOutput(4, 1); }
void TForm1::CheckBox3Click(TObject*) { SwitchOutput(4, 2); }
void TForm1::CheckBox4Click(TObject*) { SwitchOutput(4, 3); }
void TForm1::CheckBox5Click(TObject*) { SwitchOutput(4, 4); }
void TForm1::CheckBox6Click(TObject*) { SwitchOutput(4, 5); }
void TForm1::CheckBox7Click(TObject*) { SwitchOutput(4, 6); }
void TForm1::CheckBox8Click(TObject*) { SwitchOutput(4, 7); }
void TForm1::CheckBox9Click(TObject*) { SwitchOutput(1, 0); }
void TForm1::CheckBox10Click(TObject*) { SwitchOutput(1, 1); }
void TForm1::CheckBox11Click(TObject*) { SwitchOutput(1, 2); }
void TForm1::CheckBox12Click(TObject*) { SwitchOutput(1, 3); }
void TForm1::CheckBox13Click(TObject*) { SwitchOutput(1, 4); }
void TForm1::CheckBox14Click(TObject*) { SwitchOutput(1, 5); }
void TForm1::CheckBox15Click(TObject*) { SwitchOutput(1, 6); }
void TForm1::CheckBox16Click(TObject*) { SwitchOutput(1, 7); }
void TForm1::CheckBox17Click(TObject*) { SwitchOutput(2, 0); }
void TForm1::CheckBox18Click(TObject*) { SwitchOutput(2, 1); }
void TForm1::CheckBox19Click(TObject*) { SwitchOutput(2, 2); }
void TForm1::CheckBox20Click(TObject*) { SwitchOutput(2, 3); }
void TForm1::CheckBox21Click(TObject*) { SwitchOutput(2, 4); }
void TForm1::CheckBox22Click(TObject*) { SwitchOutput(2, 5); }
void TForm1::CheckBox23Click(TObject*) { SwitchOutput(2, 6); }
void TForm1::CheckBox24Click(TObject*) { SwitchOutput(2, 7); }
void TForm1::CheckBox25Click(TObject*) { SwitchOutput(3, 0); }
void TForm1::CheckBox26Click(TObject*) { SwitchOutput(3, 1); }
void TForm1::CheckBox27Click(TObject*) { SwitchOutput(3, 2); }
void TForm1::CheckBox28Click(TObject*) { SwitchOutput(3, 3); }
void TForm1::CheckBox29Click(TObject*) { SwitchOutput(3, 4); }
void TForm1::CheckBox30Click(TObject*) { SwitchOutput(3, 5); }
void TForm1::CheckBox31Click(TObject*) { SwitchOutput(3, 6); }
void TForm1::CheckBox32Click(TObject*) { SwitchOutput(3, 7); }
void TForm1::Edit2KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }
void TForm1::Edit3KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }
void TForm1::Edit4KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }
void TForm1::Edit5KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }
void TForm1::Edit6KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }
void TForm1::Edit7KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }
void TForm1::Edit8KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }
void TForm1::Edit9KeyDown(TObject*, WORD& Key, TShiftState) { Key = FilterLineKey(Key); }

void TForm1::ChooseNumber(int panel)
{
    const Panel& p = Panels(panel);
    p.number->SetCaption(std::to_string(p.upDown->Position()));
}

void TForm1::SetStation(int panel)
{
    const Panel& p = Panels(panel);
    std::array<std::string, kPanelCount> stations;
    for (int q = 1; q <= kPanelCount; ++q)
        stations[q - 1] = Panels(q).station->Caption();
    if (!StationFree(p.number->Caption(), stations, panel)) {
        ::ShowMessage("Station not free!");
        return;
    }
    const std::string station = std::to_string(p.upDown->Position());
    p.box->SetCaption("Station:" + station);
    p.station->SetCaption(station);
    PublishPanel(panel);
}

void TForm1::SwitchOutput(int panel, int bit)
{
    const Panel& p = Panels(panel);
    const int value = OutputValueAfterClick(CaptionToInt(p.output->Caption()), bit, p.outputs[bit]->Checked());
    p.output->SetCaption(std::to_string(value));
    PublishPanel(panel);
}

void TForm1::PublishPanel(int panel)
{
    const Panel& p = Panels(panel);
    if (!p.station)
        return;  // before FormCreate
    PanelValues v;
    v.stationLabel = p.station->Caption();
    v.outputLabel = p.output->Caption();
    v.line1 = p.line1->Text();
    v.line2 = p.line2->Text();
    engine_->PublishPanel(panel, v);
}

// ------------------------------------------------------------------ BusView

void TForm1::PostStatusText(int panel, const std::string& text)
{
    std::weak_ptr<char> alive = aliveWeak_;
    Application->Post([this, alive, panel, text] {
        if (alive.lock())
            SetStatusText(panel, text);
    });
}

void TForm1::PostHeartbeat(std::uint32_t colour)
{
    std::weak_ptr<char> alive = aliveWeak_;
    Application->Post([this, alive, colour] {
        if (alive.lock())
            Shape1->SetBrushColor(static_cast<TColor>(colour));
    });
}

void TForm1::SetStatusText(int panel, const std::string& text)
{
    StatusBar1->Panels(panel)->SetText(text);
}

void TForm1::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    Application->MessageBox(text, caption, flags);
}

void TForm1::ShowMessage(const std::string& text)
{
    ::ShowMessage(text);
}

void TForm1::SetErrorLog(const std::string& text)
{
    Memo1->Lines()->Clear();
    Memo1->SetText(text);
}

void TForm1::AppendErrorLog(const std::string& line)
{
    // Line 0 is Run's heading.
    TMemoLines* lines = Memo1->Lines();
    while (lines->Count() > kErrorLogLines)
        lines->Delete(1);
    lines->Add(line);
}

void TForm1::EnableCommand(Command command, bool enabled)
{
    switch (command) {
    case Command::Run1:
        Run1->SetEnabled(enabled);
        break;
    case Command::Stop1:
        Stop1->SetEnabled(enabled);
        break;
    case Command::Ports1:
        Ports1->SetEnabled(enabled);
        break;
    }
}

void TForm1::EnableSetStationButtons(bool enabled)
{
    Button1->SetEnabled(enabled);
    Button5->SetEnabled(enabled);
    Button6->SetEnabled(enabled);
    Button7->SetEnabled(enabled);
}

void TForm1::UncheckOutput(int panel, int bit)
{
    // A box that was checked runs its click handler, which clears the bit.
    Panels(panel).outputs[bit]->SetChecked(false);
}

void TForm1::SetLineEdit(int panel, int line, const std::string& text)
{
    (line == 1 ? Panels(panel).line1 : Panels(panel).line2)->SetText(text);
    PublishPanel(panel);
}

void TForm1::SetStationLabel(int panel, const std::string& text)
{
    Panels(panel).station->SetCaption(text);
    PublishPanel(panel);
}

void TForm1::SetInputLabel(int panel, int bit, const std::string& text)
{
    Panels(panel).inputs[bit]->SetCaption(text);
}

void TForm1::StopCommand()
{
    Stop1Click(Stop1);
}
