/*
 * Keeps the state and key rules that back ends share, and passes changes on to whichever back end
 * is in use. Controls enter themselves in their form's list, and a changed caption or enabled flag
 * travels from control to form to back end, but only while the form is shown. Input comes the
 * other way: the form's key operations pick a button and run its handler. The application drives
 * both, dispatching until the terminated flag is set and then destroying the forms.
 */
#include "platform/ui/toolkit.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace pressor::ui {

// For "Save && E&xit" the pair is skipped whole, so its second "&" cannot mark the blank after it,
// and the result is 'x'. A trailing "&" marks nothing.
char AcceleratorOf(std::string_view caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    // The cast matters for cp1252 letters above 127: as a negative char they would be undefined
    // input to tolower.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

std::string StripAccelerator(std::string_view caption) {
  std::string shown;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size())
      ++i;
    else if (caption[i] == '&')
      continue;
    shown += caption[i];
  }
  return shown;
}

TControl::TControl(TForm& owner, Kind kind, std::string name)
    : owner_(owner), kind_(kind), name_(std::move(name)) {
  // The list holds plain pointers and does not own the controls; its order decides which button
  // wins in the searches below.
  owner_.controls_.push_back(this);
}

void TControl::SetCaption(std::string_view caption) {
  caption_.assign(caption);
  Changed();
}

void TControl::Changed() {
  owner_.ControlChanged(this);
}

void TButton::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed();
}

void TButton::Click() {
  if (enabled_ && OnClick) OnClick();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  form_.Application().GetBackend().DrawRectangle(form_, TRect{left, top, right, bottom}, BrushColor,
                                                 PenColor);
}

TForm::TForm(TApplication& application) : application_(application) {}

TForm::~TForm() = default;

void TForm::SetCaption(std::string_view caption) {
  caption_.assign(caption);
  ControlChanged(nullptr);
}

void TForm::ControlChanged(const TControl* control) {
  if (shown_) application_.GetBackend().FormChanged(*this, control);
}

// Only sets a flag, so the handler that called it still finishes; Run sees the flag once the
// dispatch returns.
void TForm::Close() {
  if (application_.MainForm() == this) application_.Terminate();
}

TButton* TForm::DefaultButton() const {
  for (TControl* control : controls_)
    if (control->ControlKind() == TControl::Kind::kButton &&
        static_cast<TButton*>(control)->Default)
      return static_cast<TButton*>(control);
  return nullptr;
}

bool TForm::KeyEnter(TControl* focused) {
  TButton* target = nullptr;
  if (focused && focused->ControlKind() == TControl::Kind::kButton &&
      static_cast<TButton*>(focused)->Enabled())
    target = static_cast<TButton*>(focused);
  else
    target = DefaultButton();
  if (!target || !target->Enabled()) return false;
  target->Click();
  return true;
}

bool TForm::KeyEscape() {
  for (TControl* control : controls_) {
    if (control->ControlKind() != TControl::Kind::kButton) continue;
    auto* button = static_cast<TButton*>(control);
    if (button->Cancel && button->Enabled()) {
      button->Click();
      return true;
    }
  }
  return false;
}

bool TForm::KeyAccelerator(char letter) {
  letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  // AcceleratorOf gives 0 for a caption without a letter, so a 0 let through here would press the
  // first such enabled button.
  if (letter == 0) return false;
  for (TControl* control : controls_) {
    if (control->ControlKind() != TControl::Kind::kButton) continue;
    auto* button = static_cast<TButton*>(control);
    // A disabled button does not end the search, so two buttons can share a letter if one is
    // enabled at a time.
    if (AcceleratorOf(button->Caption()) == letter && button->Enabled()) {
      button->Click();
      return true;
    }
  }
  return false;
}

TApplication::TApplication(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

TApplication::~TApplication() {
  DestroyForms();
}

void TApplication::Run() {
  if (mainForm_ && !terminated_) {
    // Set before ShowForm, so that changes made from then on reach the back end.
    mainForm_->shown_ = true;
    backend_->ShowForm(*mainForm_);
    while (!terminated_) backend_->DispatchEvents(std::chrono::milliseconds(500));
  }
  DestroyForms();
}

void TApplication::ProcessMessages() {
  backend_->DispatchEvents(std::chrono::milliseconds(0));
}

void TApplication::WaitMessages(std::chrono::milliseconds maxWait) {
  backend_->DispatchEvents(maxWait);
}

void TApplication::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  backend_->SetCursor(cursor);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return backend_->MessageBox(text, caption, flags);
}

void TApplication::DestroyForms() {
  // The last created goes first; each form's OnDestroy runs before its peer goes.
  while (!forms_.empty()) {
    // Taken off the list before OnDestroy, so a nested call from that handler cannot destroy the
    // same form twice.
    std::unique_ptr<TForm> form = std::move(forms_.back());
    forms_.pop_back();
    if (form->OnDestroy) form->OnDestroy();
    if (form->shown_) backend_->DestroyForm(*form);
    form->shown_ = false;
    if (form.get() == mainForm_) mainForm_ = nullptr;
  }
}

}  // namespace pressor::ui
