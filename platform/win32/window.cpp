// The window on the Win32 API: a top-level window of our own class, with real BUTTON, EDIT,
// STATIC, COMBOBOX and LISTBOX controls, a group box as the frame that holds controls, tooltips
// from the common controls, and the message loop.

#include "platform/window.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/characters.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/events.h"
#include "platform/failure.h"
#include "platform/runtime.h"
#include "platform/win32/utf16.h"
#include "platform/win32/window_keys.h"
#include "platform/window_impl.h"

// The system's headers come last: they define macros that would rename our own declarations.
#include "platform/win32/windows_api.h"

#include <dbt.h>
#include <shobjidl.h>

namespace tavrin::platform {

struct ControlImpl : ControlData {
  FormImpl* form = nullptr;
  ::HWND window = nullptr;
  ControlImpl* container = nullptr;  // the frame it sits in, or null for the form
  int appearance = 1;
  int border_style = 1;
  std::vector<DriveListEntry> entries;  // drive lists: what each entry stands for and shows
  std::string note_root, note;          // drive lists: the program's note on a drive's tooltip
};

struct FormImpl : FormData {
  ::HWND window = nullptr;
  std::string caption;
  HFONT font = nullptr;
  int dpi = 96;
  ::HWND tooltips = nullptr;
  ::HWND last_focus = nullptr;  // the control that had the focus when the form was left
  ControlImpl* default_button = nullptr;
  std::function<void()> on_volumes_changed;
  bool volumes_notice_posted = false;  // a notice is on its way to the handler

  TaskbarProgress taskbar;                // what the taskbar button is to show
  ITaskbarList3* taskbar_list = nullptr;  // the shell's taskbar, made at the first progress
  bool taskbar_refused = false;           // ... which the system would not give
  bool com_started = false;               // COM started for it here, to be ended with it
};

namespace {

constexpr wchar_t kFormClass[] = L"TavrinForm";
// Posted to the form when a volume came or went; the handler runs when it is taken from the
// queue, after the system's own message has been answered.
constexpr UINT kVolumesChanged = WM_APP + 1;
constexpr UINT kFirstControlId = 100;

FormImpl* FormOf(::HWND window) {
  for (Form* f : OpenForms()) {
    if (f->Impl()->window == window) return f->Impl();
  }
  return nullptr;
}

ControlImpl* ControlOf(::HWND window) {
  for (Form* f : OpenForms()) {
    for (auto& c : f->Impl()->controls) {
      if (c->window == window) return c.get();
    }
  }
  return nullptr;
}

// Twips to pixels at the display's own resolution, rounded.
int Px(const FormImpl& form, int twips) { return MulDiv(twips, form.dpi, 1440); }

HWND Handle(::HWND window) {
  // Window handles fit in 32 bits on 64-bit Windows too, so that 32-bit code can hold them.
  return static_cast<HWND>(reinterpret_cast<std::intptr_t>(window));
}

ControlImpl& Need(ControlImpl* impl) {
  if (!impl) FailNoControl();
  return *impl;
}

}  // namespace

ControlData& Data(ControlImpl* impl) { return Need(impl); }
FormData& Data(FormImpl* impl) { return *impl; }

namespace {

std::string WindowText(::HWND window) {
  const int n = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), n + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return Utf8(text);
}

}  // namespace

namespace {

// Clicks the form's default or cancel button as a user does, when it can take a click: not
// while it is disabled (the window at work) or hidden.
bool PressFormButton(const ControlImpl* button) {
  if (!button || !IsWindowEnabled(button->window) || !IsWindowVisible(button->window)) {
    return false;
  }
  SendMessageW(button->window, BM_CLICK, 0, 0);
  return true;
}

}  // namespace

// The form's own keys: Tab and Shift+Tab move through the controls that take the focus, Enter
// clicks the push button that has it (Space does so by the button's own handling), or else the
// form's default button. Esc goes the dialog's way: the system asks the focused control first
// (an opened drop-down list takes Esc to close itself), and tells the form IDCANCEL otherwise.
bool win32::PreTranslate(MSG& msg) {
  const ::HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  FormImpl* form = root ? FormOf(root) : nullptr;
  if (!form) return false;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
    // A key goes to the window that has the focus: the key's own window is the one, whichever
    // window of the desktop is in front when the message is taken.
    ControlImpl* c = ControlOf(msg.hwnd);
    if (c && c->kind == ControlKind::kCommandButton) {
      SendMessageW(c->window, BM_CLICK, 0, 0);
      return true;
    }
    if (PressFormButton(form->default_button)) return true;
  }
  return IsDialogMessageW(form->window, &msg) != 0;
}

namespace {

// Drive lists -----------------------------------------------------------------------------
//
// The list is drawn by the window, so that the closed box can show a text of its own (a
// shorter one for a stick that is out) and end a text it cuts with an ellipsis; the opened
// list shows each entry's whole text, and the box's tooltip the chosen one's.

bool SameRoot(const std::string& a, const std::string& b) {
  return SameIgnoringCase(DriveRoot(a), DriveRoot(b));
}

// The entry of the drive of this root, whatever its letter case and trailing separator.
int FindRoot(const ControlImpl& list, const std::string& root) {
  for (size_t i = 0; i < list.entries.size(); ++i) {
    if (SameRoot(list.entries[i].root, root)) return static_cast<int>(i);
  }
  return -1;
}

int Chosen(const ControlImpl& list) {
  return static_cast<int>(SendMessageW(list.window, CB_GETCURSEL, 0, 0));
}

const DriveListEntry* ChosenEntry(const ControlImpl& list) {
  const int at = Chosen(list);
  return at >= 0 && at < static_cast<int>(list.entries.size()) ? &list.entries[at] : nullptr;
}

TOOLINFOW DriveTool(const ControlImpl& list) {
  TOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V1_SIZE;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = GetParent(list.window);
  ti.uId = reinterpret_cast<UINT_PTR>(list.window);
  return ti;
}

// The box's tooltip follows the chosen drive: the list's text of it, then the program's note.
void UpdateDriveTip(const ControlImpl& list) {
  const DriveListEntry* chosen = ChosenEntry(list);
  std::string text = chosen ? chosen->tip : std::string();
  if (chosen && !list.note.empty() && SameRoot(chosen->root, list.note_root)) {
    text += "\r\n" + list.note;
  }
  std::wstring tip = Utf16(text);
  TOOLINFOW ti = DriveTool(list);
  ti.lpszText = tip.data();
  SendMessageW(list.form->tooltips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void Select(const ControlImpl& list, int at) {
  SendMessageW(list.window, CB_SETCURSEL, at, 0);
  UpdateDriveTip(list);
}

// Reads the drives again; the chosen drive stays chosen, and listed when it went away.
void FillDriveList(ControlImpl& list) {
  const DriveListEntry* was = ChosenEntry(list);
  const std::string chosen = was ? was->root : std::string();
  SendMessageW(list.window, CB_RESETCONTENT, 0, 0);
  list.entries.clear();
  for (const Volume& v : MountedVolumes()) list.entries.push_back(DriveListEntryOf(v, true));
  // A chosen drive that went away stays listed, so that the list and the window's drive still
  // agree; a backup to it then reports the missing stick.
  if (!chosen.empty() && FindRoot(list, chosen) < 0 &&
      std::none_of(list.missing.begin(), list.missing.end(),
                   [&](const std::string& root) { return SameRoot(root, chosen); })) {
    list.missing.push_back(DriveRoot(chosen));
  }
  for (const std::string& root : list.missing) {
    if (FindRoot(list, root) < 0) list.entries.push_back(DriveListEntryOf({root, ""}, false));
  }
  HDC dc = GetDC(list.window);
  HGDIOBJ old = SelectObject(dc, list.form->font);
  int widest = 0;
  for (const DriveListEntry& e : list.entries) {
    // The list keeps the texts too: typing a letter chooses the drive it begins with.
    const std::wstring w = Utf16(e.opened);
    SendMessageW(list.window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    SIZE size{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  SelectObject(dc, old);
  ReleaseDC(list.window, dc);
  // The opened list is as wide as its widest entry needs, never narrower than the box.
  SendMessageW(list.window, CB_SETDROPPEDWIDTH, widest + GetSystemMetrics(SM_CXVSCROLL) + 8, 0);
  Select(list, chosen.empty() ? -1 : FindRoot(list, chosen));
}

// Draws an entry: in the closed box its closed text, cut with an ellipsis where it is too
// long; in the opened list its whole text.
void DrawDriveEntry(const ControlImpl& list, const DRAWITEMSTRUCT& d) {
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  FillRect(d.hDC, &d.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (d.itemID < list.entries.size()) {
    const DriveListEntry& e = list.entries[d.itemID];
    const bool field = (d.itemState & ODS_COMBOBOXEDIT) != 0;
    const std::wstring text = Utf16(field ? e.closed : e.opened);
    HGDIOBJ old = SelectObject(d.hDC, list.form->font);
    SetBkMode(d.hDC, TRANSPARENT);
    SetTextColor(d.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT r = d.rcItem;
    r.left += 2;
    DrawTextW(d.hDC, text.c_str(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (field ? DT_END_ELLIPSIS : 0));
    SelectObject(d.hDC, old);
  }
  if ((d.itemState & ODS_FOCUS) != 0 && (d.itemState & ODS_NOFOCUSRECT) == 0) {
    DrawFocusRect(d.hDC, &d.rcItem);
  }
}

// The height of an entry: a line of the form's font.
int DriveEntryHeight(const FormImpl& form) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, form.font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return static_cast<int>(tm.tmHeight);
}

// The window procedures ------------------------------------------------------------------

void Command(FormImpl* form, WPARAM wparam, LPARAM lparam) {
  ControlImpl* c = ControlOf(reinterpret_cast<::HWND>(lparam));
  if (!c) {
    // The dialog keys name no control of ours: Esc is IDCANCEL, the cancel button's click.
    // Enter without a default button is IDOK, which nothing takes.
    if (form && LOWORD(wparam) == IDCANCEL) PressFormButton(form->cancel_button);
    return;
  }
  const UINT code = HIWORD(wparam);
  if (c->kind == ControlKind::kCommandButton && code == BN_CLICKED) {
    RunHandler(c->on_click);
  } else if (c->kind == ControlKind::kDriveList && code == CBN_SELCHANGE) {
    UpdateDriveTip(*c);
    RunHandler(c->on_change);
  } else if (c->kind == ControlKind::kListBox && code == LBN_SELCHANGE) {
    RunHandler(c->on_change);
  } else if (c->kind == ControlKind::kListBox && code == LBN_DBLCLK) {
    RunHandler(c->on_double_click);
  } else if (c->kind == ControlKind::kDriveList && code == CBN_DROPDOWN) {
    const int was = Chosen(*c);
    FillDriveList(*c);
    if (Chosen(*c) != was) RunHandler(c->on_change);
  }
}

// The message the shell sends a window once its taskbar button exists, and again when the
// shell has made it anew (after the shell restarted); 0 where the system has none.
UINT TaskbarButtonCreated() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

// Puts the form's progress on its taskbar button. The shell's taskbar is asked for at the first
// progress to show; where the system has none, or refuses a call, the button shows less and
// the form keeps the progress all the same.
void ShowOnTaskbar(FormImpl& form) {
  if (!form.taskbar_list) {
    if (form.taskbar_refused || form.taskbar.state == TaskbarState::kNoProgress) return;
    if (!form.com_started) {
      // S_FALSE (started already on this thread) is balanced by CoUninitialize too; COM
      // started in another mode is usable, but not ours to end.
      form.com_started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(ITaskbarList3), reinterpret_cast<void**>(&list))) ||
        !list) {
      form.taskbar_refused = true;
      return;
    }
    if (FAILED(list->HrInit())) {
      list->Release();
      form.taskbar_refused = true;
      return;
    }
    form.taskbar_list = list;
  }
  TBPFLAG flag = TBPF_NOPROGRESS;
  switch (form.taskbar.state) {
    case TaskbarState::kNoProgress:
      flag = TBPF_NOPROGRESS;
      break;
    case TaskbarState::kIndeterminate:
      flag = TBPF_INDETERMINATE;
      break;
    case TaskbarState::kNormal:
      flag = TBPF_NORMAL;
      break;
    case TaskbarState::kError:
      flag = TBPF_ERROR;
      break;
    case TaskbarState::kPaused:
      flag = TBPF_PAUSED;
      break;
  }
  // The value first: it turns a button without a figure to the normal state, which the state
  // set after it then overrides.
  if (flag == TBPF_NORMAL || flag == TBPF_ERROR || flag == TBPF_PAUSED) {
    const int percent = std::clamp(form.taskbar.percent, 0, 100);
    (void)form.taskbar_list->SetProgressValue(form.window, static_cast<ULONGLONG>(percent), 100);
  }
  (void)form.taskbar_list->SetProgressState(form.window, flag);
}

LRESULT CALLBACK FormProc(::HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  FormImpl* form = FormOf(window);
  if (form && msg != 0 && msg == TaskbarButtonCreated()) {
    // The button is (made) new: what it showed is gone, and the taskbar may answer now.
    if (form->taskbar_list) form->taskbar_list->Release();
    form->taskbar_list = nullptr;
    form->taskbar_refused = false;
    ShowOnTaskbar(*form);
    return 0;
  }
  switch (msg) {
    case WM_COMMAND:
      Command(form, wparam, lparam);
      return 0;
    case WM_MEASUREITEM: {
      // Sent while the drive list is made, before it is known as a control of the form.
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      if (form && m->CtlType == ODT_COMBOBOX) {
        m->itemHeight = static_cast<UINT>(DriveEntryHeight(*form));
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      ControlImpl* c = ControlOf(d->hwndItem);
      if (c && c->kind == ControlKind::kDriveList) {
        DrawDriveEntry(*c, *d);
        return TRUE;
      }
      break;
    }
    case WM_DEVICECHANGE: {
      // A volume came or went: the system sends this to every top-level window and waits for
      // the answer, so the handler runs from a message of the form's own. Changes that come
      // before it runs are told once.
      const auto* what = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
      if (form && form->on_volumes_changed && what &&
          (wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE) &&
          what->dbch_devicetype == DBT_DEVTYP_VOLUME && !form->volumes_notice_posted) {
        form->volumes_notice_posted = PostMessageW(window, kVolumesChanged, 0, 0) != 0;
      }
      return TRUE;
    }
    case kVolumesChanged:
      if (form) {
        form->volumes_notice_posted = false;
        RunHandler(form->on_volumes_changed);
      }
      return 0;
    case WM_SETCURSOR:
      if (ScreenMousePointer() == pointer::kHourglass) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      // A plain window does not keep its focused control when another window (a message box)
      // takes over; the form does, as a dialog would.
      if (form) {
        if (LOWORD(wparam) == WA_INACTIVE) {
          ::HWND focus = GetFocus();
          if (focus && IsChild(window, focus)) form->last_focus = focus;
        } else if (form->last_focus && IsWindow(form->last_focus)) {
          SetFocus(form->last_focus);
          return 0;
        }
      }
      break;
    case WM_CLOSE:
      if (form && form->on_query_unload) {
        bool close = true;
        RunHandler([&] { close = form->on_query_unload(); });
        if (!close) return 0;
      }
      if (form && form->on_unload) {
        RunHandler(form->on_unload);
        return 0;
      }
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, msg, wparam, lparam);
}

// A frame is a group box that holds controls: it paints its whole area (so that what lies
// under it stays hidden), takes the mouse over its area, and passes its controls'
// notifications on to the form.
LRESULT CALLBACK FrameProc(::HWND window, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                           DWORD_PTR) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
      return SendMessageW(GetParent(window), msg, wparam, lparam);
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(window, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      break;
  }
  return DefSubclassProc(window, msg, wparam, lparam);
}

void RegisterFormClass() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FormProc;
  wc.hInstance = instance;
  // The window's own icon is resource 1 of the program file, a 16 x 16 picture in its title
  // bar. Alt+Tab and the taskbar show the big icon, whose image in resource 1 is transparent:
  // theirs is the tool's icon, the program file's first group, as Explorer shows it (resource
  // 1's where a program has no such group).
  HANDLE big = LoadImageW(instance, L"TAVRINBACKUP", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                          GetSystemMetrics(SM_CYICON), 0);
  if (!big) big = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0);
  wc.hIcon = static_cast<HICON>(big);
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
}

constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

ControlImpl& Make(FormImpl& form, ControlKind kind, const ControlDef& def, const wchar_t* cls,
                  DWORD style, DWORD exstyle) {
  auto impl = std::make_unique<ControlImpl>();
  impl->form = &form;
  impl->kind = kind;
  impl->name = def.name;
  impl->index = def.index;
  impl->tab_index = def.tab_index;
  impl->tooltip = def.tooltip;
  impl->container = def.container.Impl();
  ::HWND parent = impl->container ? impl->container->window : form.window;
  const UINT id = kFirstControlId + static_cast<UINT>(form.controls.size());
  impl->window = CreateWindowExW(
      exstyle, cls, Utf16(def.caption).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
      Px(form, def.at.left), Px(form, def.at.top), Px(form, def.at.width), Px(form, def.at.height),
      parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr),
      nullptr);
  if (!impl->window) {
    throw Failure(code::kOutOfMemory, "Cannot make the control " + def.name + " of the window");
  }
  SendMessageW(impl->window, WM_SETFONT, reinterpret_cast<WPARAM>(form.font), FALSE);
  if (!def.tooltip.empty()) {
    const std::wstring tip = Utf16(def.tooltip);
    TOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V1_SIZE;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(impl->window);
    ti.lpszText = const_cast<wchar_t*>(tip.c_str());
    SendMessageW(form.tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  form.controls.push_back(std::move(impl));
  return *form.controls.back();
}

// The children of each container in the order of their tab indexes: that order is the one
// Tab follows, and the first is on top where two overlap.
void OrderByTabIndex(FormImpl& form) {
  std::vector<ControlImpl*> all;
  for (auto& c : form.controls) all.push_back(c.get());
  std::stable_sort(all.begin(), all.end(),
                   [](ControlImpl* a, ControlImpl* b) { return a->tab_index < b->tab_index; });
  std::vector<std::pair<ControlImpl*, ::HWND>> last;  // container, last child placed
  for (ControlImpl* c : all) {
    auto it = std::find_if(last.begin(), last.end(),
                           [&](const auto& p) { return p.first == c->container; });
    ::HWND after = nullptr;  // the top
    if (it != last.end()) {
      after = it->second;
      it->second = c->window;
    } else {
      last.emplace_back(c->container, c->window);
    }
    SetWindowPos(c->window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void RefreshFrame(::HWND window) {
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Appearance and BorderStyle of a text box decide its plain border and its client edge.
void ApplyTextBoxEdges(ControlImpl& c) {
  LONG style = GetWindowLongA(c.window, GWL_STYLE) & ~WS_BORDER;
  LONG exstyle = GetWindowLongA(c.window, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE;
  if (c.border_style != 0) {
    if (c.appearance != 0) {
      exstyle |= WS_EX_CLIENTEDGE;
    } else {
      style |= WS_BORDER;
    }
  }
  SetWindowLongA(c.window, GWL_STYLE, style);
  SetWindowLongA(c.window, GWL_EXSTYLE, exstyle);
  RefreshFrame(c.window);
}

ControlImpl& NeedTextBox(ControlImpl* impl, const char* what) {
  ControlImpl& c = Need(impl);
  if (c.kind != ControlKind::kTextBox) FailNoSuchProperty(c.name, what);
  return c;
}

}  // namespace

// Control ----------------------------------------------------------------------------------

HWND Control::hwnd() const { return Handle(Need(impl_).window); }

bool Control::Visible() const {
  return (GetWindowLongA(Need(impl_).window, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::SetVisible(bool visible) {
  ShowWindow(Need(impl_).window, visible ? SW_SHOWNA : SW_HIDE);
}

bool Control::TabStop() const {
  return (GetWindowLongA(Need(impl_).window, GWL_STYLE) & WS_TABSTOP) != 0;
}

void Control::SetTabStop(bool tab_stop) {
  ControlImpl& c = Need(impl_);
  if (c.kind == ControlKind::kLabel || c.kind == ControlKind::kFrame)
    FailNoSuchProperty(c.name, "TabStop setting");
  const LONG style = GetWindowLongA(c.window, GWL_STYLE);
  SetWindowLongA(c.window, GWL_STYLE, tab_stop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
}

int Control::Appearance() const { return NeedTextBox(impl_, "Appearance setting").appearance; }

void Control::SetAppearance(int appearance) {
  ControlImpl& c = NeedTextBox(impl_, "Appearance setting");
  c.appearance = appearance;
  ApplyTextBoxEdges(c);
}

int Control::BorderStyle() const { return NeedTextBox(impl_, "BorderStyle setting").border_style; }

void Control::SetBorderStyle(int border_style) {
  ControlImpl& c = NeedTextBox(impl_, "BorderStyle setting");
  c.border_style = border_style;
  ApplyTextBoxEdges(c);
}

void Control::SetFocus() { ::SetFocus(Need(impl_).window); }

bool Control::HasFocus() const { return GetFocus() == Need(impl_).window; }

Control::Pixels Control::Geometry() const {
  ControlImpl& c = Need(impl_);
  RECT r;
  GetWindowRect(c.window, &r);
  MapWindowPoints(nullptr, GetParent(c.window), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string CommandButton::Caption() const { return WindowText(Need(impl_).window); }

void CommandButton::Click() { SendMessageW(Need(impl_).window, BM_CLICK, 0, 0); }

std::string TextBox::Text() const { return WindowText(Need(impl_).window); }

void TextBox::SetText(const std::string& text) {
  SetWindowTextW(Need(impl_).window, Utf16(text).c_str());
}

std::string Label::Caption() const { return WindowText(Need(impl_).window); }

void Label::SetCaption(const std::string& caption) {
  SetWindowTextW(Need(impl_).window, Utf16(caption).c_str());
}

void Label::SetWordWrap(bool wrap) {
  ControlImpl& c = Need(impl_);
  const LONG style = GetWindowLongW(c.window, GWL_STYLE) & ~(SS_LEFT | SS_LEFTNOWORDWRAP);
  SetWindowLongW(c.window, GWL_STYLE, style | (wrap ? SS_LEFT : SS_LEFTNOWORDWRAP));
  InvalidateRect(c.window, nullptr, TRUE);
}

std::string DriveList::Drive() const {
  const DriveListEntry* chosen = ChosenEntry(Need(impl_));
  return chosen ? chosen->root : std::string();
}

std::string DriveList::Text() const {
  const DriveListEntry* chosen = ChosenEntry(Need(impl_));
  return chosen ? chosen->closed : std::string();
}

std::string DriveList::ListText() const {
  const DriveListEntry* chosen = ChosenEntry(Need(impl_));
  return chosen ? chosen->opened : std::string();
}

// What the box's tooltip holds, as the tooltip control gives it back.
std::string DriveList::TipText() const {
  ControlImpl& c = Need(impl_);
  std::wstring text(1024, L'\0');
  TOOLINFOW ti = DriveTool(c);
  ti.lpszText = text.data();
  SendMessageW(c.form->tooltips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&ti));
  text.resize(wcsnlen(text.c_str(), text.size()));
  return Utf8(text);
}

std::vector<std::string> DriveList::Roots() const {
  std::vector<std::string> roots;
  for (const DriveListEntry& e : Need(impl_).entries) roots.push_back(e.root);
  return roots;
}

bool DriveList::SetDrive(const std::string& root) {
  ControlImpl& c = Need(impl_);
  const int at = FindRoot(c, root);
  if (at < 0) return false;
  if (at != Chosen(c)) {
    Select(c, at);
    RunHandler(c.on_change);
  }
  return true;
}

void DriveList::AddMissingDrive(const std::string& root) {
  ControlImpl& c = Need(impl_);
  c.missing.push_back(DriveRoot(root));
  FillDriveList(c);
  SetDrive(root);
}

void DriveList::Refresh() { FillDriveList(Need(impl_)); }

void DriveList::SetTipNote(const std::string& root, const std::string& note) {
  ControlImpl& c = Need(impl_);
  c.note_root = root;
  c.note = note;
  UpdateDriveTip(c);
}

bool Control::Enabled() const { return IsWindowEnabled(Need(impl_).window) != 0; }
void Control::SetEnabled(bool enabled) { EnableWindow(Need(impl_).window, enabled ? TRUE : FALSE); }

namespace {
int Rows(const ControlImpl& list) {
  return static_cast<int>(SendMessageW(list.window, LB_GETCOUNT, 0, 0));
}
void NeedRow(const ControlImpl& list, int index, int lowest) {
  if (index < lowest || index >= Rows(list)) FailNoSuchProperty(list.name, "such row");
}
}  // namespace

void ListBox::AddRow(const std::string& text) {
  SendMessageW(Need(impl_).window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(text).c_str()));
}

void ListBox::Clear() { SendMessageW(Need(impl_).window, LB_RESETCONTENT, 0, 0); }

int ListBox::RowCount() const { return Rows(Need(impl_)); }

std::string ListBox::Row(int index) const {
  ControlImpl& c = Need(impl_);
  NeedRow(c, index, 0);
  const auto n = SendMessageW(c.window, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  std::wstring text(static_cast<size_t>(std::max<LRESULT>(n, 0)) + 1, L'\0');
  const auto got = SendMessageW(c.window, LB_GETTEXT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::max<LRESULT>(got, 0)));
  return Utf8(text);
}

int ListBox::SelectedIndex() const {
  return static_cast<int>(SendMessageW(Need(impl_).window, LB_GETCURSEL, 0, 0));
}

void ListBox::SetSelectedIndex(int index) {
  ControlImpl& c = Need(impl_);
  NeedRow(c, index, -1);
  if (index == SelectedIndex()) return;
  // The list tells no change that the program makes; the handler runs as for the user's.
  SendMessageW(c.window, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  RunHandler(c.on_change);
}

// Form -------------------------------------------------------------------------------------

Form::Form(const std::string& name, const std::string& caption, int width, int height)
    : impl_(std::make_unique<FormImpl>()) {
  RegisterFormClass();
  impl_->name = name;
  impl_->caption = caption;
  HDC screen = GetDC(nullptr);
  impl_->dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  if (impl_->dpi <= 0) impl_->dpi = 96;
  // "Tahoma", 8.25 points, normal weight, character set 0.
  impl_->font = CreateFontW(-MulDiv(825, impl_->dpi, 7200), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  RECT r{0, 0, Px(*impl_, width), Px(*impl_, height)};
  AdjustWindowRectEx(&r, kFormStyle, FALSE, 0);
  impl_->window = CreateWindowExW(0, kFormClass, Utf16(caption).c_str(), kFormStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!impl_->window) throw Failure(code::kOutOfMemory, "Cannot make the window " + caption);
  impl_->tooltips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, impl_->window,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(impl_->tooltips, WM_SETFONT, reinterpret_cast<WPARAM>(impl_->font), FALSE);
  // A tooltip of several lines (the drive list's note) is broken at its line breaks; a long
  // line wraps at this width.
  SendMessageW(impl_->tooltips, TTM_SETMAXTIPWIDTH, 0, Px(*impl_, 9000));
  OpenForms().push_back(this);
}

Form::~Form() {
  std::erase(OpenForms(), this);
  if (impl_->window) DestroyWindow(impl_->window);
  if (impl_->font) DeleteObject(impl_->font);
  if (impl_->taskbar_list) impl_->taskbar_list->Release();
  if (impl_->com_started) CoUninitialize();
}

std::string Form::Caption() const { return WindowText(impl_->window); }
void Form::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  SetWindowTextW(impl_->window, Utf16(caption).c_str());
}
void Form::SetTaskbarProgress(const TaskbarProgress& progress) {
  impl_->taskbar = progress;
  ShowOnTaskbar(*impl_);
}
TaskbarProgress Form::Taskbar() const { return impl_->taskbar; }

void Form::OnVolumesChanged(std::function<void()> handler) {
  impl_->on_volumes_changed = std::move(handler);
}
HWND Form::hwnd() const { return Handle(impl_->window); }

CommandButton Form::AddCommandButton(const ControlDef& def) {
  return CommandButton(
      &Make(*impl_, ControlKind::kCommandButton, def, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0));
}

TextBox Form::AddTextBox(const ControlDef& def) {
  ControlImpl& c = Make(*impl_, ControlKind::kTextBox, def, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL,
                        WS_EX_CLIENTEDGE);
  SendMessageW(c.window, EM_SETLIMITTEXT, 0, 0);  // as long as the system allows
  return TextBox(&c);
}

Label Form::AddLabel(const ControlDef& def) {
  ControlImpl& c = Make(*impl_, ControlKind::kLabel, def, L"STATIC", SS_LEFT, 0);
  // Sized to the caption: never smaller than laid out, larger when the caption needs it.
  const std::wstring text = Utf16(def.caption);
  HDC dc = GetDC(c.window);
  HGDIOBJ old = SelectObject(dc, impl_->font);
  SIZE need{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &need);
  SelectObject(dc, old);
  ReleaseDC(c.window, dc);
  const int w = std::max(Px(*impl_, def.at.width), static_cast<int>(need.cx));
  const int h = std::max(Px(*impl_, def.at.height), static_cast<int>(need.cy));
  SetWindowPos(c.window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return Label(&c);
}

Frame Form::AddFrame(const ControlDef& def) {
  ControlImpl& c = Make(*impl_, ControlKind::kFrame, def, L"BUTTON", BS_GROUPBOX | WS_CLIPCHILDREN,
                        WS_EX_CONTROLPARENT);
  SetWindowSubclass(c.window, FrameProc, 1, 0);
  return Frame(&c);
}

DriveList Form::AddDriveList(const ControlDef& def) {
  // A combo box is made with the height of its opened list; the closed box keeps the laid-out
  // height through the height of its selection field.
  ControlDef tall = def;
  tall.at.height = def.at.height * 12;
  ControlImpl& c =
      Make(*impl_, ControlKind::kDriveList, tall, L"COMBOBOX",
           WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 0);
  TOOLINFOW tip = DriveTool(c);
  tip.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(impl_->tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tip));
  const int closed = Px(*impl_, def.at.height);
  RECT r;
  GetWindowRect(c.window, &r);
  const int field = static_cast<int>(SendMessageW(c.window, CB_GETITEMHEIGHT, -1, 0));
  const int now = r.bottom - r.top;
  if (now > 0 && field > 0 && now != closed) {
    SendMessageW(c.window, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + (closed - now));
  }
  FillDriveList(c);
  // It starts on the drive that holds the current folder.
  const int at = FindRoot(c, VolumeOf(CurrentFolder()).root);
  Select(c, at >= 0 ? at : 0);
  return DriveList(&c);
}

ListBox Form::AddListBox(const ControlDef& def) {
  return ListBox(&Make(*impl_, ControlKind::kListBox, def, L"LISTBOX",
                       WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                       WS_EX_CLIENTEDGE));
}

void Form::SetDefaultButton(const CommandButton& button) {
  ControlImpl& c = Need(button.Impl());
  if (impl_->default_button) {
    SendMessageW(impl_->default_button->window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  impl_->default_button = &c;
  // Drawn with the default button's heavier border.
  SendMessageW(c.window, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void Form::Show() {
  OrderByTabIndex(*impl_);
  RECT r;
  GetWindowRect(impl_->window, &r);
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  SetWindowPos(impl_->window, nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(impl_->window, SW_SHOW);
  UpdateWindow(impl_->window);
  // The focus goes to the control of the lowest tab index that can take it: not a label, not
  // a frame, shown and enabled.
  ControlImpl* first = nullptr;
  for (auto& c : impl_->controls) {
    if (c->kind == ControlKind::kLabel || c->kind == ControlKind::kFrame) continue;
    if (!IsWindowVisible(c->window) || !IsWindowEnabled(c->window)) continue;
    if (!first || c->tab_index < first->tab_index) first = c.get();
  }
  if (first) {
    ::SetFocus(first->window);
    impl_->last_focus = first->window;
  }
}

int RunWindowProgram(int, char**, const std::function<std::shared_ptr<void>()>& start) {
  RegisterFormClass();
  InstallWindowEventLoop();
  std::shared_ptr<void> window = start();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (win32::PreTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace tavrin::platform
