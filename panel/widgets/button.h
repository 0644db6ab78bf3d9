#pragma once
// The active controls: the bitmap push button, the check box and the price
// buttons. A click calls OnCommand(command id) on every receiver; a
// repeating button repeats its click while held, from GUI timers, so every
// click runs on the window thread.
#include <vector>

#include "panel/widgets/control.h"
#include "panel/widgets/kept_frame.h"

class CWinAPIButton : public CWinAPIControl {
public:
    enum State { kNormal = 0, kPressed = 1, kDisabled = 2 };

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void Click();
    virtual void PaintBitmap(HDC dc);

    void AddReceiver(CCommandReceiver* receiver) { receivers_.push_back(receiver); }
    // Loads the normal, pressed and disabled faces from the module's resources.
    void SetFaces(int normal, int pressed, int disabled);
    void SetCommandId(int id) { commandId_ = id; }
    void SetAutoRepeat(bool repeat) { autoRepeat_ = repeat; }
    int State() const { return state_; }
    // The owner may disable a button and enable it again (then Redraw).
    void SetState(int state) { state_ = state; }
    HBITMAP Face(int index) const { return faces_[index].get(); }

protected:
    ScopedBitmap faces_[3];  // owned: normal, pressed, disabled
    int state_ = kNormal;
    int commandId_ = 0;
    bool autoRepeat_ = false;
    std::vector<CCommandReceiver*> receivers_;  // not owned; null entries are skipped

private:
    void Release(bool click);
};

class CWinAPICheckBox : public CWinAPIButton {
public:
    void PaintText(HDC dc) override;
    void Click() override;
    void PaintBitmap(HDC dc) override;

    void SetCheckFaces(int unchecked, int checked);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked) {
        checked_ = checked;
        Redraw();
    }

private:
    bool checked_ = false;
    ScopedBitmap checkedFace_;    // owned
    ScopedBitmap uncheckedFace_;  // owned
};

class CPriceButton : public CWinAPIButton {
public:
    // Paints through a kept frame: a button that repaints with every quote.
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void PaintText(HDC dc) override;
    void PaintBitmap(HDC dc) override;

    void SetPrice(double price);
    // Decimals shown and the format made of them ("%0.5f").
    void SetDigits(int digits) { digits_ = digits; }
    void SetPartFonts(HFONT head, HFONT lastDigit);
    void SetBusyLook(bool busy) { busyLook_ = busy; }
    bool BusyLook() const { return busyLook_; }
    double Price() const { return price_; }
    double PreviousPrice() const { return previousPrice_; }
    int Digits() const { return digits_; }

private:
    bool busyLook_ = false;
    double price_ = 0;
    double previousPrice_ = 0;
    int digits_ = 5;
    ScopedFont headFont_;       // owned
    ScopedFont lastDigitFont_;  // owned
    CKeptFrame frame_;
};

// The face a price button shows: pressed or busy, else falling or rising.
int PriceButtonFace(int state, bool busyLook, double previousPrice, double price);
