#pragma once
// Standard controls: labels, buttons, check boxes, edits, memos, group boxes.
#include <string>

#include "forms/Controls.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A STATIC window. With AutoSize (the default) it takes the size of its text.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool a);

    bool SetProperty(const std::string& name, const TValue& v) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    void AfterCreateHandle() override;
    bool Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    void TextChanged() override;

private:
    void AdjustSize();
    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    void Click();  // runs OnClick if enabled
    TNotifyEvent OnClick;
    bool SetEvent(const std::string& name, const THandler& h) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    bool Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
};

// OnClick runs whenever the state changes: on a user's click and on
// SetChecked with a different state; never when the state stays.
class TCheckBox : public TControl {
public:
    explicit TCheckBox(TComponent* owner);
    bool Checked() const;
    void SetChecked(bool c);
    TNotifyEvent OnClick;
    bool SetProperty(const std::string& name, const TValue& v) override;
    bool SetEvent(const std::string& name, const THandler& h) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    void AfterCreateHandle() override;
    bool Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    bool checked_ = false;
};

// Single-line edit. OnKeyDown sees each WM_KEYDOWN first; a key set to 0
// swallows the key-down only: the character that TranslateMessage already
// made of it still reaches the edit (Backspace deletes; Enter and Escape
// add nothing). OnChange runs after every change of the text: typing,
// pasting and SetText alike.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);
    std::string Text() const { return Caption(); }
    void SetText(const std::string& s) { SetCaption(s); }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int n);
    TKeyEvent OnKeyDown;
    TNotifyEvent OnChange;
    bool SetProperty(const std::string& name, const TValue& v) override;
    bool SetEvent(const std::string& name, const THandler& h) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    void AfterCreateHandle() override;
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;
    bool Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    int maxLength_ = 0;  // 0: no limit
};

class TMemo;

// The lines of a memo, read from and written to its window.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : memo_(memo) {}
    int Count() const;
    std::string Strings(int i) const;
    void Add(const std::string& s);  // appends a line and scrolls to it
    void Delete(int i);              // removes line i; no line i: nothing
    void Clear();
    // Every line followed by "\r\n".
    std::string Text() const;
    void SetText(const std::string& s);

private:
    std::vector<std::string> Split() const;
    TMemo& memo_;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* owner);
    TMemoLines* Lines() { return &lines_; }
    // The whole window text.
    std::string Text() const { return Caption(); }
    void SetText(const std::string& s) { SetCaption(s); }
    bool SetProperty(const std::string& name, const TValue& v) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    void AfterCreateHandle() override;

private:
    TMemoLines lines_;
    TScrollStyle scrollBars_ = ssNone;
    bool readOnly_ = false;
};

class TGroupBox : public TControl {
public:
    explicit TGroupBox(TComponent* owner);

protected:
    void CreateParams(CreateParamsRec& p) override;
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;
    bool Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
};
