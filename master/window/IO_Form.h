#pragma once
// The operator window: menus, status bar, mode label, heartbeat, error log
// and the four station panels. It owns the bus engine (and with it the bus
// state) and is the engine's view: the engine's commands and the poll
// thread's reports reach the controls through the BusView methods below.
#include <windows.h>

#include <array>
#include <memory>

#include "engine/BusEngine.h"
#include "forms/Vcl.h"
#include "line/win32/Win32SerialLine.h"

// The window's components and handlers, each named once, in the order of
// the form description: the class declares them from this list and
// Construct() registers them under these names. The names are fixed: the
// form description and scripts that drive the window by component name use
// them, odd numbering and all.
// clang-format off
#define TFORM1_PUBLISHED(FIELD, HANDLER)                                   \
    HANDLER(TNotifyMethod, FormCreate)                                     \
    HANDLER(TCloseQueryMethod, FormCloseQuery)                             \
    HANDLER(TNotifyMethod, FormDestroy)                                    \
    FIELD(TImage, Image1)                                                  \
    FIELD(TLabel, Label2)                                                  \
    FIELD(TShape, Shape1)                                                  \
    FIELD(TMemo, Memo1)                                                    \
    FIELD(TGroupBox, GroupBox1)                                            \
    FIELD(TLabel, Label30)                                                 \
    FIELD(TLabel, Label31)                                                 \
    FIELD(TLabel, Label32)                                                 \
    FIELD(TLabel, Label33)                                                 \
    FIELD(TLabel, Label34)                                                 \
    FIELD(TLabel, Label35)                                                 \
    FIELD(TLabel, Label36)                                                 \
    FIELD(TLabel, Label37)                                                 \
    FIELD(TCheckBox, CheckBox9) HANDLER(TNotifyMethod, CheckBox9Click)     \
    FIELD(TCheckBox, CheckBox10) HANDLER(TNotifyMethod, CheckBox10Click)   \
    FIELD(TCheckBox, CheckBox11) HANDLER(TNotifyMethod, CheckBox11Click)   \
    FIELD(TCheckBox, CheckBox12) HANDLER(TNotifyMethod, CheckBox12Click)   \
    FIELD(TCheckBox, CheckBox13) HANDLER(TNotifyMethod, CheckBox13Click)   \
    FIELD(TCheckBox, CheckBox14) HANDLER(TNotifyMethod, CheckBox14Click)   \
    FIELD(TCheckBox, CheckBox15) HANDLER(TNotifyMethod, CheckBox15Click)   \
    FIELD(TCheckBox, CheckBox16) HANDLER(TNotifyMethod, CheckBox16Click)   \
    FIELD(TEdit, Edit4) HANDLER(TKeyMethod, Edit4KeyDown)                  \
    FIELD(TEdit, Edit5) HANDLER(TKeyMethod, Edit5KeyDown)                  \
    FIELD(TLabel, Label39)                                                 \
    FIELD(TLabel, Label38)                                                 \
    FIELD(TLabel, Label3)                                                  \
    FIELD(TButton, Button5) HANDLER(TNotifyMethod, Button5Click)           \
    FIELD(TUpDown, UpDown2) HANDLER(TUDClickMethod, UpDown2Click)          \
    FIELD(TLabel, Label29)                                                 \
    FIELD(TGroupBox, GroupBox2)                                            \
    FIELD(TLabel, Label44)                                                 \
    FIELD(TLabel, Label45)                                                 \
    FIELD(TLabel, Label46)                                                 \
    FIELD(TLabel, Label47)                                                 \
    FIELD(TLabel, Label48)                                                 \
    FIELD(TLabel, Label49)                                                 \
    FIELD(TLabel, Label50)                                                 \
    FIELD(TLabel, Label51)                                                 \
    FIELD(TCheckBox, CheckBox17) HANDLER(TNotifyMethod, CheckBox17Click)   \
    FIELD(TCheckBox, CheckBox18) HANDLER(TNotifyMethod, CheckBox18Click)   \
    FIELD(TCheckBox, CheckBox19) HANDLER(TNotifyMethod, CheckBox19Click)   \
    FIELD(TCheckBox, CheckBox20) HANDLER(TNotifyMethod, CheckBox20Click)   \
    FIELD(TCheckBox, CheckBox21) HANDLER(TNotifyMethod, CheckBox21Click)   \
    FIELD(TCheckBox, CheckBox22) HANDLER(TNotifyMethod, CheckBox22Click)   \
    FIELD(TCheckBox, CheckBox23) HANDLER(TNotifyMethod, CheckBox23Click)   \
    FIELD(TCheckBox, CheckBox24) HANDLER(TNotifyMethod, CheckBox24Click)   \
    FIELD(TEdit, Edit6) HANDLER(TKeyMethod, Edit6KeyDown)                  \
    FIELD(TEdit, Edit7) HANDLER(TKeyMethod, Edit7KeyDown)                  \
    FIELD(TLabel, Label54)                                                 \
    FIELD(TLabel, Label55)                                                 \
    FIELD(TLabel, Label52)                                                 \
    FIELD(TButton, Button6) HANDLER(TNotifyMethod, Button6Click)           \
    FIELD(TUpDown, UpDown3) HANDLER(TUDClickMethod, UpDown3Click)          \
    FIELD(TLabel, Label53)                                                 \
    FIELD(TGroupBox, GroupBox3)                                            \
    FIELD(TLabel, Label60)                                                 \
    FIELD(TLabel, Label61)                                                 \
    FIELD(TLabel, Label62)                                                 \
    FIELD(TLabel, Label63)                                                 \
    FIELD(TLabel, Label64)                                                 \
    FIELD(TLabel, Label65)                                                 \
    FIELD(TLabel, Label66)                                                 \
    FIELD(TLabel, Label67)                                                 \
    FIELD(TCheckBox, CheckBox25) HANDLER(TNotifyMethod, CheckBox25Click)   \
    FIELD(TCheckBox, CheckBox26) HANDLER(TNotifyMethod, CheckBox26Click)   \
    FIELD(TCheckBox, CheckBox27) HANDLER(TNotifyMethod, CheckBox27Click)   \
    FIELD(TCheckBox, CheckBox28) HANDLER(TNotifyMethod, CheckBox28Click)   \
    FIELD(TCheckBox, CheckBox29) HANDLER(TNotifyMethod, CheckBox29Click)   \
    FIELD(TCheckBox, CheckBox30) HANDLER(TNotifyMethod, CheckBox30Click)   \
    FIELD(TCheckBox, CheckBox31) HANDLER(TNotifyMethod, CheckBox31Click)   \
    FIELD(TCheckBox, CheckBox32) HANDLER(TNotifyMethod, CheckBox32Click)   \
    FIELD(TEdit, Edit8) HANDLER(TKeyMethod, Edit8KeyDown)                  \
    FIELD(TEdit, Edit9) HANDLER(TKeyMethod, Edit9KeyDown)                  \
    FIELD(TLabel, Label68)                                                 \
    FIELD(TLabel, Label69)                                                 \
    FIELD(TLabel, Label70)                                                 \
    FIELD(TButton, Button7) HANDLER(TNotifyMethod, Button7Click)           \
    FIELD(TUpDown, UpDown4) HANDLER(TUDClickMethod, UpDown4Click)          \
    FIELD(TLabel, Label71)                                                 \
    FIELD(TGroupBox, GroupBox4)                                            \
    FIELD(TLabel, Label10)                                                 \
    FIELD(TLabel, Label11)                                                 \
    FIELD(TLabel, Label12)                                                 \
    FIELD(TLabel, Label13)                                                 \
    FIELD(TLabel, Label14)                                                 \
    FIELD(TLabel, Label15)                                                 \
    FIELD(TLabel, Label16)                                                 \
    FIELD(TLabel, Label17)                                                 \
    FIELD(TCheckBox, CheckBox1) HANDLER(TNotifyMethod, CheckBox1Click)     \
    FIELD(TCheckBox, CheckBox2) HANDLER(TNotifyMethod, CheckBox2Click)     \
    FIELD(TCheckBox, CheckBox3) HANDLER(TNotifyMethod, CheckBox3Click)     \
    FIELD(TCheckBox, CheckBox4) HANDLER(TNotifyMethod, CheckBox4Click)     \
    FIELD(TCheckBox, CheckBox5) HANDLER(TNotifyMethod, CheckBox5Click)     \
    FIELD(TCheckBox, CheckBox6) HANDLER(TNotifyMethod, CheckBox6Click)     \
    FIELD(TCheckBox, CheckBox7) HANDLER(TNotifyMethod, CheckBox7Click)     \
    FIELD(TCheckBox, CheckBox8) HANDLER(TNotifyMethod, CheckBox8Click)     \
    FIELD(TEdit, Edit2) HANDLER(TKeyMethod, Edit2KeyDown)                  \
    FIELD(TEdit, Edit3) HANDLER(TKeyMethod, Edit3KeyDown)                  \
    FIELD(TLabel, Label18)                                                 \
    FIELD(TLabel, Label19)                                                 \
    FIELD(TLabel, Label20)                                                 \
    FIELD(TButton, Button1) HANDLER(TNotifyMethod, Button1Click)           \
    FIELD(TUpDown, UpDown1) HANDLER(TUDClickMethod, UpDown1Click)          \
    FIELD(TLabel, Label21)                                                 \
    FIELD(TStatusBar, StatusBar1)                                          \
    FIELD(TMainMenu, MainMenu1)                                            \
    FIELD(TMenuItem, File1)                                                \
    FIELD(TMenuItem, Run1) HANDLER(TNotifyMethod, Run1Click)               \
    FIELD(TMenuItem, Stop1) HANDLER(TNotifyMethod, Stop1Click)             \
    FIELD(TMenuItem, Exit1) HANDLER(TNotifyMethod, Exit1Click)             \
    FIELD(TMenuItem, Ports1)                                               \
    FIELD(TMenuItem, Init1) HANDLER(TNotifyMethod, Init1Click)             \
    FIELD(TMenuItem, N1)                                                   \
    FIELD(TMenuItem, Comm141)                                              \
    FIELD(TMenuItem, Com1) HANDLER(TNotifyMethod, Com1Click)               \
    FIELD(TMenuItem, Com2) HANDLER(TNotifyMethod, Com2Click)               \
    FIELD(TMenuItem, Com3) HANDLER(TNotifyMethod, Com3Click)               \
    FIELD(TMenuItem, Com4) HANDLER(TNotifyMethod, Com4Click)               \
    FIELD(TMenuItem, Options1)                                             \
    FIELD(TMenuItem, Slave1) HANDLER(TNotifyMethod, Slave1Click)           \
    FIELD(TMenuItem, Normalmode1) HANDLER(TNotifyMethod, Normalmode1Click) \
    FIELD(TMenuItem, Help1)                                                \
    FIELD(TMenuItem, Contents1) HANDLER(TNotifyMethod, Contents1Click)     \
    FIELD(TMenuItem, N2)                                                   \
    FIELD(TMenuItem, About1) HANDLER(TNotifyMethod, About1Click)           \
    FIELD(TTimer, Timer1) HANDLER(TNotifyMethod, Timer1Timer)
// clang-format on

class TForm1 : public TForm, public vorlan::engine::BusView {
public:
    explicit TForm1(TComponent* owner);
    // Tests give their own clock (the stop broadcast waits 2 s on it).
    TForm1(TComponent* owner, vorlan::line::TickClock& clock);
    ~TForm1() override;

    vorlan::engine::BusEngine& Engine() { return *engine_; }
    vorlan::line::Win32SerialLine& Line() { return line_; }

    // Components and handlers, from the list above.
    TFORM1_PUBLISHED(VCL_DECLARE_FIELD, VCL_DECLARE_HANDLER)

    // BusView
    void PostStatusText(int panel, const std::string& text) override;
    void PostHeartbeat(std::uint32_t colour) override;
    void SetStatusText(int panel, const std::string& text) override;
    void MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowMessage(const std::string& text) override;
    void SetErrorLog(const std::string& text) override;
    void AppendErrorLog(const std::string& line) override;
    void EnableCommand(vorlan::engine::Command command, bool enabled) override;
    void EnableSetStationButtons(bool enabled) override;
    void UncheckOutput(int panel, int bit) override;
    void SetLineEdit(int panel, int line, const std::string& text) override;
    void SetStationLabel(int panel, const std::string& text) override;
    void SetInputLabel(int panel, int bit, const std::string& text) override;
    void StopCommand() override;

    // The controls of panel 1..4.
    struct Panel {
        TGroupBox* box;
        TLabel* station;
        TLabel* number;
        TUpDown* upDown;
        TButton* setStation;
        TLabel* output;
        std::array<TCheckBox*, 8> outputs;
        TEdit* line1;
        TEdit* line2;
        std::array<TLabel*, 8> inputs;
    };
    const Panel& Panels(int panel) const { return panels_.at(panel - 1); }

private:
    void Construct();
    void SelectPort(TMenuItem* item, const char* name);
    void ChooseNumber(int panel);
    void SetStation(int panel);
    void SwitchOutput(int panel, int bit);
    // The panel's values as the poll thread and the stop broadcast read them.
    void PublishPanel(int panel);

    // Expires when the window goes: work posted by the poll thread that
    // arrives later finds it expired and does nothing.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::weak_ptr<char> aliveWeak_ = alive_;
    vorlan::line::Win32SerialLine line_;
    vorlan::thread::HandOff handOff_;
    std::unique_ptr<vorlan::engine::BusEngine> engine_;
    std::array<Panel, vorlan::engine::kPanelCount> panels_{};
    bool handOffBound_ = false;
};

extern TForm1* Form1;
// Help > Contents asks the shell through this (ShellExecuteA); tests watch it.
extern HINSTANCE(WINAPI* HelpShellExecute)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
