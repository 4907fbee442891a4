#include "look/Flat_Btns.h"

#include <exception>
#include <vector>

namespace tavrin::Flat_Btns {

using namespace tavrin::platform;

namespace {
// Frame refresh without moving, sizing or restacking, and leaving the owner's order alone.
constexpr std::uint32_t kRefreshKeepOwnerOrder =
    SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER;  // 0x227
// Frame refresh without moving, sizing, restacking or activating.
constexpr std::uint32_t kRefreshNoActivate =
    SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;  // 0x37
static_assert(kRefreshKeepOwnerOrder == 0x227 && kRefreshNoActivate == 0x37);

template <typename Step>
void Skipping(Step step) {
  try {
    step();
  } catch (const std::exception&) {
    // The look is a nicety: a step the control refuses is dropped and the next one runs.
  }
}
}  // namespace

void FlattenButtons(const Form& frm) {
  for (Control ctl : frm.Controls()) {
    if (ctl.IsCommandButton()) MakeButtonFlat(ctl);
  }
}

void MakeButtonFlat(Control ctl) {
  SetWindowLongA(ctl.hwnd(), GWL_STYLE, WS_CHILD | BS_FLAT);
  ctl.SetVisible(true);
  ctl.SetTabStop(true);
}

void FlattenTextBoxes(const Form& frm) {
  std::vector<Control> controls;
  Skipping([&] { controls = frm.Controls(); });
  for (Control ctl : controls) {
    bool text_box = false;
    Skipping([&] { text_box = ctl.IsTextBox(); });
    if (!text_box) continue;
    Skipping([&] { ctl.SetAppearance(0); });
    Skipping([&] { ctl.SetBorderStyle(0); });
    Skipping([&] { AddStaticEdge(ctl); });
  }
}

void AddStaticEdge(Control ctl) {
  const std::int32_t old = GetWindowLongA(ctl.hwnd(), GWL_EXSTYLE);
  SetWindowLongA(ctl.hwnd(), GWL_EXSTYLE, old | WS_EX_STATICEDGE);
  SetWindowPos(ctl.hwnd(), 0, 0, 0, 0, 0, kRefreshKeepOwnerOrder);
}

void ResetCmdButtons(const Form& frm) {
  for (Control ctl : frm.Controls()) {
    if (ctl.Name().substr(0, 3) == "cmd") MakeButtonPlain(ctl);
  }
}

void MakeButtonPlain(Control ctl) {
  SetWindowLongA(ctl.hwnd(), GWL_STYLE, WS_CHILD);
  ctl.SetVisible(true);
}

void ClientEdgeToStaticEdge(HWND hwnd) {
  std::int32_t style = GetWindowLongA(hwnd, GWL_EXSTYLE);
  style = (style & -513) | WS_EX_STATICEDGE;
  SetWindowLongA(hwnd, GWL_EXSTYLE, style);
  SetWindowPos(hwnd, 0, 0, 0, 0, 0, kRefreshNoActivate);
}

}  // namespace tavrin::Flat_Btns
