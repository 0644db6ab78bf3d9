#pragma once
// The numeric input field: a skin bitmap hosting a native "Edit" control.
// It keeps its text a number while the user types, shows values with its
// digits, and steps its own value when its arrows send it ids 0 and 1.
#include "panel/widgets/label.h"

class CWinAPIEdit : public CLabelWithValue, public CCommandReceiver {
public:
    void SetText(const std::string& text) override;
    void SetFont(int height, int width, int escapement, int orientation, int weight,
                 const std::string& face) override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCreated() override;
    void SetValue(double value) override;
    // Reads the number in the native edit: what the user sees is what counts.
    double GetValue() override { return ReadValue(); }
    virtual void SetNumberStyle();
    // Where the native edit sits in the field; only before the field is created.
    virtual void SetEditMargins(int left, int top, int right, int bottom);

    // 0 steps up, 1 steps down, within the bounds.
    void OnCommand(int id) override;

    double ReadValue();
    void SetBounds(double minimum, double maximum, double step) {
        minimum_ = minimum;
        maximum_ = maximum;
        step_ = step;
    }
    HWND NativeEdit() const { return nativeEdit_; }

private:
    void Validate();

    double minimum_ = 0;
    double maximum_ = 0;
    double step_ = 0;
    HWND nativeEdit_ = nullptr;  // a child window: destroyed with the field's window
    double lastAcceptedValue_ = 0;
    std::string lastAcceptedText_;  // what the user last typed that passed, at most 15 characters
    int leftMargin_ = 0;
    int topMargin_ = 0;
    int rightMargin_ = 18;
    int bottomMargin_ = 0;
    ScopedBrush patternBrush_;  // owned; made from the skin bitmap when first needed
};
