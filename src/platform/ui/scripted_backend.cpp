/*
 * Turns each call from the program into a log line and plays the user's part whenever events are
 * dispatched. ShowForm remembers the form shown last, and DispatchEvents works on that one: first
 * a queued action, then the hook, then a single close request once Signal is set. Before a form is
 * shown, a dispatch is only counted and the queue stays as it is.
 */
#include "platform/ui/scripted_backend.h"

#include <cstdio>

namespace pressor::ui {

namespace {

std::string Hex6(TColor color) {
  char text[8];
  // The mask keeps the text to six digits, which fit the buffer with the terminator: 0x80 gives
  // "000080".
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(color & 0xFFFFFF));
  return text;
}

}  // namespace

void ScriptedBackend::ShowForm(TForm& form) {
  form_ = &form;
  Log.push_back("show " + form.Caption());
}

void ScriptedBackend::FormChanged(TForm& form, const TControl* control) {
  if (!control) {
    Log.push_back("caption " + form.Caption());
    return;
  }
  if (control->ControlKind() == TControl::Kind::kButton) {
    // One line per change: the caller changed either the caption or the state.
    const auto* button = static_cast<const TButton*>(control);
    Log.push_back(control->Name() + " enabled " + (button->Enabled() ? "1" : "0") + " caption " +
                  control->Caption());
    return;
  }
  Log.push_back(control->Name() + " caption " + control->Caption());
}

void ScriptedBackend::DrawRectangle(TForm&, const TRect& rect, TColor brush, TColor) {
  Rectangles.push_back(rect);
  Log.push_back("rect " + std::to_string(rect.Left) + "," + std::to_string(rect.Top) + "," +
                std::to_string(rect.Right) + "," + std::to_string(rect.Bottom) + " brush " +
                Hex6(brush));
}

void ScriptedBackend::DestroyForm(TForm& form) {
  if (&form == form_) form_ = nullptr;
  Log.push_back("destroy");
}

void ScriptedBackend::DispatchEvents(std::chrono::milliseconds) {
  ++dispatches_;
  if (!form_) return;
  if (!Pending.empty()) {
    // Taken off the queue before it runs, so an action that dispatches again gets the next one and
    // not itself.
    auto action = std::move(Pending.front());
    Pending.pop_front();
    action(*form_);
  }
  if (OnDispatch) OnDispatch(*form_);
  if (Signal && !signalSeen_) {
    // Set before the request, so a nested dispatch does not ask twice and CloseSignal already
    // reports the number to the form's handler.
    signalSeen_ = true;
    form_->CloseRequested();
  }
}

void ScriptedBackend::SetCursor(TCursor cursor) {
  Log.push_back(cursor == TCursor::crHourGlass ? "cursor hourglass" : "cursor default");
}

int ScriptedBackend::MessageBox(const std::string& text, const std::string& caption,
                                unsigned flags) {
  MessageBoxes.push_back({text, caption, flags});
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", flags);
  Log.push_back("message " + caption + "|" + text + "|" + hex);
  return IDOK;
}

TColor ScriptedBackend::SystemColor(TSystemColor) const {
  return 0x000080;
}

}  // namespace pressor::ui
