// protdirinit, Windows front end: the one-dialog program. This file is the platform's front end
// of the tool and, by the team's agreement, the one place outside sources/platform that calls
// Win32 directly (window and controls, the file-open dialog, message boxes, the beep). All
// behaviour lives in TProtdirInitForm; this file only shows its state and forwards the clicks.
//
// Exit status: 0 when the record was written, 1 when the dialog was closed without an update,
// 2 for an unknown command-line argument. --help shows the usage in a message box.
#include <windows.h>
// windows.h first
#include <commdlg.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "main_form.h"
#include "platform/ui.h"
#include "protdir_texts.h"

namespace {

using protdir::OpenDialogState;
using protdir::TProtdirInitForm;

// Control ids.
constexpr int kIdBevel1 = 100;
constexpr int kIdLabel1 = 101;
constexpr int kIdEdit1 = 102;
constexpr int kIdSpeedButton1 = 103;
constexpr int kIdButton1 = 104;

// Client area and control places, in pixels.
constexpr int kClientWidth = 253;
constexpr int kClientHeight = 111;
// Each RECT is written as left, top, left + width, top + height, and createControl subtracts again
// to get the size. kButton1, for example, is {14, 69, 237, 94}, a control 223 pixels wide and 25
// high.
constexpr RECT kBevel1 = {3, 9, 3 + 244, 9 + 96};
constexpr POINT kLabel1 = {16, 15};
constexpr RECT kEdit1 = {15, 33, 15 + 196, 33 + 21};
constexpr RECT kSpeedButton1 = {213, 32, 213 + 26, 32 + 23};
constexpr RECT kButton1 = {14, 69, 14 + 223, 69 + 25};
constexpr int kGlyphSize = 16;

constexpr char kWindowClass[] = "TProtdirInitForm";
constexpr char kUsage[] =
    "Usage: protdirinit [--help]\n\n"
    "Registers the ZELK driver in the protocol directory Protdir.dbf. The dialog finds the file\n"
    "through the BIN entry of the [CTEDIT] section of citect.ini in the Windows directory, or\n"
    "lets you choose it; Update saves a copy as Protdirold.dbf and writes the ZELK record.\n\n"
    "Exit status: 0 updated, 1 closed without an update, 2 bad command line.";

// The one shared state of this front end: the window procedure and the UI sink are handed no
// pointer to the form, so they reach it through the global below. WinMain fills form, font and
// window in that order before createControls, which needs the last two. form points to a local of
// WinMain and the struct does not own it.
struct Dialog {
  TProtdirInitForm* form = nullptr;
  HWND window = nullptr;
  HWND edit1 = nullptr;
  HWND speedButton1 = nullptr;
  HWND button1 = nullptr;
  HFONT font = nullptr;
  HBITMAP glyphs[2] = {nullptr, nullptr};  // browse glyph: enabled, disabled
  // Kept apart from CloseRequested because it decides the exit status; once set it stays set.
  bool updated = false;
};
Dialog dialog;

// Message boxes and beeps of the form, owned by the dialog window.
class DialogUiSink : public plat::UiSink {
 public:
  int messageBox(const std::string& text, const std::string& caption,
                 std::uint32_t style) override {
    // The owner window is read at the time of the call, so the sink can be installed before the
    // window exists. Owning the box by the dialog keeps the dialog disabled until the box is
    // answered.
    return MessageBoxA(dialog.window, text.c_str(), caption.c_str(), style);
  }
  // Both arguments are ignored; the default system sound is played instead.
  void beep(std::uint32_t, std::uint32_t) override { MessageBeep(MB_OK); }
  void debugOutput(const std::string& text) override { OutputDebugStringA(text.c_str()); }
};

// The browse glyph, an open folder, drawn in colour (enabled) or in greys (disabled).
HBITMAP makeGlyph(bool enabled) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made to match the screen, not dc: a new memory DC holds a monochrome bitmap, and
  // one made to match it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kGlyphSize, kGlyphSize);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all = {0, 0, kGlyphSize, kGlyphSize};
  // The button-face colour fills the pixels around the folder, so that the square bitmap blends
  // into the button.
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  HPEN pen = CreatePen(PS_SOLID, 1, enabled ? RGB(0, 0, 0) : RGB(128, 128, 128));
  HBRUSH back = CreateSolidBrush(enabled ? RGB(192, 160, 0) : RGB(192, 192, 192));
  HBRUSH front = CreateSolidBrush(enabled ? RGB(255, 224, 64) : RGB(224, 224, 224));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, back);
  const POINT folder[] = {{1, 3}, {6, 3}, {7, 4}, {13, 4}, {13, 13}, {1, 13}};
  Polygon(dc, folder, 6);
  // The flap is drawn second with the lighter brush, so it covers the lower part of the folder's
  // back.
  SelectObject(dc, front);
  const POINT flap[] = {{3, 7}, {15, 7}, {13, 13}, {1, 13}};
  Polygon(dc, flap, 4);
  // The old objects go back before the deletes, because a pen or brush must not be deleted while a
  // DC has it selected. The bitmap is deselected too, so that it can be used elsewhere; the caller
  // owns it, and WinMain deletes it at the end.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(front);
  DeleteObject(back);
  DeleteObject(pen);
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

HWND createControl(DWORD exStyle, const char* cls, const char* text, DWORD style, const RECT& r,
                   int id) {
  // For a child window the menu argument carries the control id, which comes back in the low word
  // of WM_COMMAND and is what onCommand compares.
  HWND h = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                           r.left, r.top, r.right - r.left, r.bottom - r.top, dialog.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleA(nullptr), nullptr);
  // Without this the control would draw in the system font. No redraw is asked for, as the form is
  // still hidden at this point.
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(dialog.font), FALSE);
  return h;
}

// The label sizes itself to its caption.
RECT labelRect(const char* caption) {
  HDC dc = GetDC(dialog.window);
  // The text must be measured with the form's font selected; the DC's default font would give
  // another width and the label could be cut off.
  HGDIOBJ old = SelectObject(dc, dialog.font);
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, caption, static_cast<int>(std::strlen(caption)), &size);
  SelectObject(dc, old);
  ReleaseDC(dialog.window, dc);
  return {kLabel1.x, kLabel1.y, kLabel1.x + size.cx, kLabel1.y + size.cy};
}

void createControls() {
  HWND bevel1 = createControl(0, "STATIC", "", SS_ETCHEDFRAME, kBevel1, kIdBevel1);
  createControl(0, "STATIC", protdir::kLabelCaption, SS_LEFT | SS_NOPREFIX,
                labelRect(protdir::kLabelCaption), kIdLabel1);
  dialog.edit1 =
      createControl(WS_EX_CLIENTEDGE, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kEdit1, kIdEdit1);
  // A speed button takes no focus: not a tab stop.
  dialog.speedButton1 =
      createControl(0, "BUTTON", "", BS_PUSHBUTTON | BS_BITMAP, kSpeedButton1, kIdSpeedButton1);
  dialog.button1 = createControl(0, "BUTTON", protdir::kButtonCaption, WS_TABSTOP | BS_PUSHBUTTON,
                                 kButton1, kIdButton1);
  // The bevel's rectangle encloses the other controls, so it goes to the bottom of the z-order.
  // With WS_CLIPSIBLINGS its painting then leaves out the controls that lie above it.
  SetWindowPos(bevel1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  dialog.glyphs[0] = makeGlyph(true);
  dialog.glyphs[1] = makeGlyph(false);
}

// Shows the form's state in the controls.
void showState() {
  const TProtdirInitForm& form = *dialog.form;
  SetWindowTextA(dialog.edit1, form.Edit1Text.c_str());
  EnableWindow(dialog.button1, form.Button1Enabled ? TRUE : FALSE);
  const bool browseEnabled = IsWindowEnabled(dialog.speedButton1) != FALSE;
  // A bitmap button does not grey its picture by itself here, so the glyph is picked by state:
  // index 0 enabled, index 1 disabled. The handles stay owned by dialog.glyphs.
  SendMessageA(dialog.speedButton1, BM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(dialog.glyphs[browseEnabled ? 0 : 1]));
}

std::string editText() {
  // The length leaves out the terminator, hence the extra byte in the buffer. It may also be
  // larger than the real text, so the count returned by GetWindowTextA sets the final size; an
  // empty box or a failure gives an empty string.
  const int length = GetWindowTextLengthA(dialog.edit1);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(dialog.edit1, &text[0], length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

std::optional<std::string> showOpenDialog(const OpenDialogState& state) {
  char file[MAX_PATH] = {0};
  // copy adds no terminator, so at most 259 characters are taken and the zero-filled array
  // supplies the ending. A longer name is cut.
  state.FileName.copy(file, sizeof file - 1);
  // The filter is a list of pairs, each string ended by a zero and the list by one more: "DBase
  // files", zero, "*.dbf", zero, zero.
  std::string filter = protdir::kOpenDialogFilterName;
  filter.push_back('\0');
  filter += protdir::kOpenDialogFilterPattern;
  filter.push_back('\0');
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog.window;
  ofn.lpstrFilter = filter.c_str();  // the string's own terminator ends the list
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = state.InitialDir.empty() ? nullptr : state.InitialDir.c_str();
  ofn.lpstrTitle = protdir::kOpenDialogTitle;
  ofn.lpstrDefExt = protdir::kOpenDialogDefaultExt;
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_SHAREAWARE |
              OFN_ENABLESIZING | OFN_EXPLORER;
  // The call also returns FALSE when the dialog fails to open, so a failure is handled like a
  // cancel.
  if (!GetOpenFileNameA(&ofn)) return std::nullopt;
  return std::string(file);
}

void onCommand(int id) {
  TProtdirInitForm& form = *dialog.form;
  if (id == kIdSpeedButton1) {
    form.SpeedButton1Click(showOpenDialog);
    showState();
  } else if (id == kIdButton1) {
    // The typed path exists only in the control until now, while Button1Click works on Edit1Text.
    // Without this copy, showState would also put the older text back into the box.
    form.Edit1Text = editText();
    if (form.Button1Click() == protdir::UpdateOutcome::kUpdated) dialog.updated = true;
    showState();
    // This comes last because showState still needs the controls. DestroyWindow sends WM_DESTROY
    // before it returns, and that ends the message loop.
    if (form.CloseRequested) DestroyWindow(dialog.window);
  }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The edit box reports its changes through WM_COMMAND as well, so only clicks are passed on.
      // Escape arrives from IsDialogMessageA as IDCANCEL, which matches neither id in onCommand
      // and so does nothing.
      if (HIWORD(wParam) == BN_CLICKED) onCommand(LOWORD(wParam));
      return 0;
    case WM_DESTROY:
      // Both ways of closing meet here: DestroyWindow in onCommand, and the caption's close
      // button, which DefWindowProcA turns into DestroyWindow.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

HFONT createFormFont() {
  HDC screen = GetDC(nullptr);
  // A negative height asks for the height of the characters without the internal leading, which is
  // what a point size means. At 96 dots per inch, 8 points give 8 * 96 / 72, rounded to 11, so the
  // height is -11.
  const int height = -MulDiv(protdir::kFormFontPoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, protdir::kFormFontName);
}

// A dialog-border window with the given client size, centred on the screen.
HWND createFormWindow(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour used as a class brush must be passed as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassA(&wc)) return nullptr;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME;
  RECT r = {0, 0, kClientWidth, kClientHeight};
  // The rectangle grows outwards by borders and caption, so left and top become negative and the
  // window size has to be taken as differences.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // The style has no WS_VISIBLE: the window stays hidden until WinMain has created the controls
  // and shown the form's state in them.
  return CreateWindowExA(exStyle, kWindowClass, protdir::kFormCaption, style, x, y, width, height,
                         nullptr, nullptr, instance, nullptr);
}

// 0 to run the dialog, or the exit status when the command line ends the program.
int checkArguments() {
  // The first argument already decides, since each path through the body returns. Help gives -1
  // because 0 means "run the dialog"; WinMain turns it into exit status 0.
  for (int i = 1; i < __argc; ++i) {
    const std::string arg = __argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      MessageBoxA(nullptr, kUsage, protdir::kProgramTitle, MB_OK | MB_ICONINFORMATION);
      return -1;
    }
    const std::string text = "Unknown argument '" + arg + "'.\n\n" + kUsage;
    MessageBoxA(nullptr, text.c_str(), protdir::kProgramTitle, MB_OK | MB_ICONHAND);
    return 2;
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const int early = checkArguments();
  if (early != 0) return early < 0 ? 0 : early;

  TProtdirInitForm form;
  DialogUiSink sink;
  plat::setUiSink(&sink);
  dialog.form = &form;
  dialog.font = createFormFont();
  dialog.window = createFormWindow(instance);
  if (dialog.window == nullptr) return 1;
  createControls();
  // FormCreate sets the state that showState displays, and showState needs the controls, so this
  // order must be kept.
  form.FormCreate();
  showState();
  ShowWindow(dialog.window, show);
  UpdateWindow(dialog.window);
  // A disabled button cannot take the focus, so the edit box gets it when Update is not available.
  SetFocus(form.Button1Enabled ? dialog.button1 : dialog.edit1);

  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 for an error; comparing with 0 ends the loop in both
  // cases.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // This gives the plain window a dialog's keyboard handling, such as Tab between controls. A
    // message it has handled must not be dispatched a second time.
    if (!IsDialogMessageA(dialog.window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  plat::setUiSink(nullptr);
  DeleteObject(dialog.glyphs[0]);
  DeleteObject(dialog.glyphs[1]);
  DeleteObject(dialog.font);
  return dialog.updated ? 0 : 1;
}
