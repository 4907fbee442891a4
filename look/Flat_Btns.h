#pragma once
// The flat look: command buttons become flat push buttons, text boxes trade their sunken
// border for a thin static edge. Works on the style words of the controls' windows.

#include "platform/window.h"
#include "platform/winstyle.h"

namespace tavrin::Flat_Btns {

// MakeButtonFlat on every command button of the form, in the form's control order. A failure
// ends the routine and reaches the caller; buttons not yet reached keep their look.
void FlattenButtons(const platform::Form& frm);
// The style word becomes WS_CHILD | BS_FLAT alone; then the button is shown and put back in
// the tab order.
void MakeButtonFlat(platform::Control ctl);

// On every text box of the form: Appearance 0, BorderStyle 0, then AddStaticEdge. Each step
// that fails is skipped; no failure leaves this routine.
void FlattenTextBoxes(const platform::Form& frm);
// Adds the thin static edge to the extended style word (every other bit kept) and refreshes
// the frame.
void AddStaticEdge(platform::Control ctl);

// MakeButtonPlain on every control whose name begins with "cmd" (exact case), whatever kind
// of control it is. A matching control without a window handle ends the routine with a failure.
void ResetCmdButtons(const platform::Form& frm);
// The style word becomes WS_CHILD alone; then the control is shown. The tab stop is left alone.
void MakeButtonPlain(platform::Control ctl);

// Replaces the sunken client edge with the thin static edge and refreshes the frame.
void ClientEdgeToStaticEdge(platform::HWND hwnd);

}  // namespace tavrin::Flat_Btns
