#pragma once
// Window style words for the controls of a form (window.h).
//
// Every windowed control has a plain 32-bit handle, a style word and an extended style word.
// Changing a word changes the control: the style word at once (shown or hidden, tab stop, flat
// push button), the extended word's edges when the frame is refreshed with SetWindowPos and
// SWP_FRAMECHANGED. On Windows these are the system's own words and calls; elsewhere the window
// toolkit keeps the words and draws what they say.

#include <cstdint>

#include "platform/window.h"

namespace tavrin::platform {

namespace code {
// Asking a control for something it does not have, such as the handle of a label.
constexpr long kNoSuchProperty = 438;
}  // namespace code

constexpr std::int32_t GWL_STYLE = -16;
constexpr std::int32_t GWL_EXSTYLE = -20;

constexpr std::int32_t WS_CHILD = 0x40000000;
constexpr std::int32_t WS_VISIBLE = 0x10000000;
constexpr std::int32_t WS_BORDER = 0x00800000;
constexpr std::int32_t WS_TABSTOP = 0x00010000;
constexpr std::int32_t BS_TYPEMASK = 0x0000000F;
constexpr std::int32_t BS_FLAT = 0x8000;
constexpr std::int32_t ES_AUTOHSCROLL = 0x0080;

constexpr std::int32_t WS_EX_CLIENTEDGE = 0x200;
constexpr std::int32_t WS_EX_STATICEDGE = 0x20000;

constexpr std::uint32_t SWP_NOSIZE = 0x0001;
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr std::uint32_t SWP_NOOWNERZORDER = 0x0200;

// The style word (GWL_STYLE) or extended style word (GWL_EXSTYLE) of a window; 0 for a handle
// or an index that names nothing.
std::int32_t GetWindowLongA(HWND hwnd, std::int32_t index);
// Replaces a style word and gives the old one (0 when nothing was changed). A new style word
// takes effect on the control at once.
std::int32_t SetWindowLongA(HWND hwnd, std::int32_t index, std::int32_t value);
// With SWP_FRAMECHANGED the edges of the extended style word are applied to the control. On
// Windows the call also moves, sizes and restacks as its flags say; elsewhere only the frame
// refresh is honoured and the toolkit keeps its own geometry. Gives non-zero when the handle
// names a window.
std::int32_t SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                          std::uint32_t flags);

}  // namespace tavrin::platform
