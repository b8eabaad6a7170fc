/*
 * Switches the terminal to full-screen use and back, with restored_ telling the destructor whether
 * work is left.
 */
#include "main/session.hpp"

#include <string>

namespace scanner {

namespace {

std::string leave_sequences() {
  std::string s(term::seq::LEAVE_ALT_SCREEN);
  s += term::seq::DISABLE_MOUSE;
  return s;
}

}  // namespace

Session::Session(int in_fd, int out_fd) : out_fd_(out_fd) {
  raw_.emplace(in_fd);
  std::string enter(term::seq::ENTER_ALT_SCREEN);
  enter += term::seq::ENABLE_MOUSE;
  try {
    term::write_fully(out_fd_, enter);
  } catch (...) {
    restored_ = true;
    raw_.reset();
    try {
      // Part of the enter bytes may have gone out before the failure, so they are undone as well.
      term::write_fully(out_fd_, leave_sequences());
    } catch (...) {
    }
    throw;
  }
}

Session::~Session() {
  if (restored_) return;
  try {
    raw_->restore();
  } catch (...) {
  }
  try {
    term::write_fully(out_fd_, leave_sequences() + std::string(term::seq::SHOW_CURSOR));
  } catch (...) {
  }
}

void Session::restore() {
  // Set first, so that a restore that throws is not tried again by the destructor.
  restored_ = true;
  raw_->restore();
  term::write_fully(out_fd_, leave_sequences());
}

}  // namespace scanner
