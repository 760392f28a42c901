#pragma once
// The operator window: menus, status bar, mode label, heartbeat, error log
// and the four station panels. It owns the bus engine (and with it the bus
// state) and is the engine's view: the engine's commands and the poll
// thread's reports reach the controls through the BusView methods below.
#include <windows.h>

#include <array>
#include <memory>

#include "bus/BusEngine.h"
#include "platform/vcl/Vcl.h"
#include "platform/win32/Win32SerialLine.h"

class TForm1 : public TForm, public BusView {
public:
    explicit TForm1(TComponent* owner);
    // Tests give their own clock (the stop broadcast waits 2 s on it).
    TForm1(TComponent* owner, TickClock& clock);
    ~TForm1() override;

    BusEngine& Engine() { return *engine_; }
    Win32SerialLine& Line() { return line_; }

    // Components
    TImage* Image1 = nullptr;
    TLabel* Label2 = nullptr;
    TShape* Shape1 = nullptr;
    TMemo* Memo1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TTimer* Timer1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* File1 = nullptr;
    TMenuItem* Run1 = nullptr;
    TMenuItem* Stop1 = nullptr;
    TMenuItem* Exit1 = nullptr;
    TMenuItem* Ports1 = nullptr;
    TMenuItem* Init1 = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* Comm141 = nullptr;
    TMenuItem* Com1 = nullptr;
    TMenuItem* Com2 = nullptr;
    TMenuItem* Com3 = nullptr;
    TMenuItem* Com4 = nullptr;
    TMenuItem* Options1 = nullptr;
    TMenuItem* Slave1 = nullptr;
    TMenuItem* Normalmode1 = nullptr;
    TMenuItem* Help1 = nullptr;
    TMenuItem* Contents1 = nullptr;
    TMenuItem* N2 = nullptr;
    TMenuItem* About1 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label29 = nullptr;
    TUpDown* UpDown2 = nullptr;
    TButton* Button5 = nullptr;
    TLabel* Label38 = nullptr;
    TLabel* Label39 = nullptr;
    TCheckBox* CheckBox9 = nullptr;
    TCheckBox* CheckBox10 = nullptr;
    TCheckBox* CheckBox11 = nullptr;
    TCheckBox* CheckBox12 = nullptr;
    TCheckBox* CheckBox13 = nullptr;
    TCheckBox* CheckBox14 = nullptr;
    TCheckBox* CheckBox15 = nullptr;
    TCheckBox* CheckBox16 = nullptr;
    TEdit* Edit4 = nullptr;
    TEdit* Edit5 = nullptr;
    TLabel* Label30 = nullptr;
    TLabel* Label31 = nullptr;
    TLabel* Label32 = nullptr;
    TLabel* Label33 = nullptr;
    TLabel* Label34 = nullptr;
    TLabel* Label35 = nullptr;
    TLabel* Label36 = nullptr;
    TLabel* Label37 = nullptr;
    TGroupBox* GroupBox2 = nullptr;
    TLabel* Label52 = nullptr;
    TLabel* Label53 = nullptr;
    TUpDown* UpDown3 = nullptr;
    TButton* Button6 = nullptr;
    TLabel* Label55 = nullptr;
    TLabel* Label54 = nullptr;
    TCheckBox* CheckBox17 = nullptr;
    TCheckBox* CheckBox18 = nullptr;
    TCheckBox* CheckBox19 = nullptr;
    TCheckBox* CheckBox20 = nullptr;
    TCheckBox* CheckBox21 = nullptr;
    TCheckBox* CheckBox22 = nullptr;
    TCheckBox* CheckBox23 = nullptr;
    TCheckBox* CheckBox24 = nullptr;
    TEdit* Edit6 = nullptr;
    TEdit* Edit7 = nullptr;
    TLabel* Label44 = nullptr;
    TLabel* Label45 = nullptr;
    TLabel* Label46 = nullptr;
    TLabel* Label47 = nullptr;
    TLabel* Label48 = nullptr;
    TLabel* Label49 = nullptr;
    TLabel* Label50 = nullptr;
    TLabel* Label51 = nullptr;
    TGroupBox* GroupBox3 = nullptr;
    TLabel* Label70 = nullptr;
    TLabel* Label71 = nullptr;
    TUpDown* UpDown4 = nullptr;
    TButton* Button7 = nullptr;
    TLabel* Label69 = nullptr;
    TLabel* Label68 = nullptr;
    TCheckBox* CheckBox25 = nullptr;
    TCheckBox* CheckBox26 = nullptr;
    TCheckBox* CheckBox27 = nullptr;
    TCheckBox* CheckBox28 = nullptr;
    TCheckBox* CheckBox29 = nullptr;
    TCheckBox* CheckBox30 = nullptr;
    TCheckBox* CheckBox31 = nullptr;
    TCheckBox* CheckBox32 = nullptr;
    TEdit* Edit8 = nullptr;
    TEdit* Edit9 = nullptr;
    TLabel* Label60 = nullptr;
    TLabel* Label61 = nullptr;
    TLabel* Label62 = nullptr;
    TLabel* Label63 = nullptr;
    TLabel* Label64 = nullptr;
    TLabel* Label65 = nullptr;
    TLabel* Label66 = nullptr;
    TLabel* Label67 = nullptr;
    TGroupBox* GroupBox4 = nullptr;
    TLabel* Label20 = nullptr;
    TLabel* Label21 = nullptr;
    TUpDown* UpDown1 = nullptr;
    TButton* Button1 = nullptr;
    TLabel* Label19 = nullptr;
    TLabel* Label18 = nullptr;
    TCheckBox* CheckBox1 = nullptr;
    TCheckBox* CheckBox2 = nullptr;
    TCheckBox* CheckBox3 = nullptr;
    TCheckBox* CheckBox4 = nullptr;
    TCheckBox* CheckBox5 = nullptr;
    TCheckBox* CheckBox6 = nullptr;
    TCheckBox* CheckBox7 = nullptr;
    TCheckBox* CheckBox8 = nullptr;
    TEdit* Edit2 = nullptr;
    TEdit* Edit3 = nullptr;
    TLabel* Label10 = nullptr;
    TLabel* Label11 = nullptr;
    TLabel* Label12 = nullptr;
    TLabel* Label13 = nullptr;
    TLabel* Label14 = nullptr;
    TLabel* Label15 = nullptr;
    TLabel* Label16 = nullptr;
    TLabel* Label17 = nullptr;

    // Window
    void FormCreate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormDestroy(TObject* Sender);
    void Timer1Timer(TObject* Sender);

    // Menus
    void Run1Click(TObject* Sender);
    void Stop1Click(TObject* Sender);
    void Exit1Click(TObject* Sender);
    void Init1Click(TObject* Sender);
    void Com1Click(TObject* Sender);
    void Com2Click(TObject* Sender);
    void Com3Click(TObject* Sender);
    void Com4Click(TObject* Sender);
    void Slave1Click(TObject* Sender);
    void Normalmode1Click(TObject* Sender);
    void Contents1Click(TObject* Sender);
    void About1Click(TObject* Sender);

    // Station panels
    void UpDown2Click(TObject* Sender, TUDBtnType Button);
    void Button5Click(TObject* Sender);
    void UpDown3Click(TObject* Sender, TUDBtnType Button);
    void Button6Click(TObject* Sender);
    void UpDown4Click(TObject* Sender, TUDBtnType Button);
    void Button7Click(TObject* Sender);
    void UpDown1Click(TObject* Sender, TUDBtnType Button);
    void Button1Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void CheckBox2Click(TObject* Sender);
    void CheckBox3Click(TObject* Sender);
    void CheckBox4Click(TObject* Sender);
    void CheckBox5Click(TObject* Sender);
    void CheckBox6Click(TObject* Sender);
    void CheckBox7Click(TObject* Sender);
    void CheckBox8Click(TObject* Sender);
    void CheckBox9Click(TObject* Sender);
    void CheckBox10Click(TObject* Sender);
    void CheckBox11Click(TObject* Sender);
    void CheckBox12Click(TObject* Sender);
    void CheckBox13Click(TObject* Sender);
    void CheckBox14Click(TObject* Sender);
    void CheckBox15Click(TObject* Sender);
    void CheckBox16Click(TObject* Sender);
    void CheckBox17Click(TObject* Sender);
    void CheckBox18Click(TObject* Sender);
    void CheckBox19Click(TObject* Sender);
    void CheckBox20Click(TObject* Sender);
    void CheckBox21Click(TObject* Sender);
    void CheckBox22Click(TObject* Sender);
    void CheckBox23Click(TObject* Sender);
    void CheckBox24Click(TObject* Sender);
    void CheckBox25Click(TObject* Sender);
    void CheckBox26Click(TObject* Sender);
    void CheckBox27Click(TObject* Sender);
    void CheckBox28Click(TObject* Sender);
    void CheckBox29Click(TObject* Sender);
    void CheckBox30Click(TObject* Sender);
    void CheckBox31Click(TObject* Sender);
    void CheckBox32Click(TObject* Sender);
    void Edit2KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Edit3KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Edit4KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Edit5KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Edit6KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Edit7KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Edit8KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Edit9KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);

    // BusView
    void PostStatusText(int panel, const std::string& text) override;
    void PostHeartbeat(std::uint32_t colour) override;
    void SetStatusText(int panel, const std::string& text) override;
    void MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowMessage(const std::string& text) override;
    void SetErrorLog(const std::string& text) override;
    void AppendErrorLog(const std::string& line) override;
    void EnableCommand(Command command, bool enabled) override;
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
    Win32SerialLine line_;
    HandOff handOff_;
    std::unique_ptr<BusEngine> engine_;
    std::array<Panel, kPanelCount> panels_{};
    bool handOffBound_ = false;
};

extern TForm1* Form1;
// Help > Contents asks the shell through this (ShellExecuteA); tests watch it.
extern HINSTANCE(WINAPI* HelpShellExecute)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
