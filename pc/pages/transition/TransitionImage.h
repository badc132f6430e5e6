// The first-family image the tool carries for a module on its application
// firmware that is to take a second-family image: it is sent first, and the
// module restarts into the boot loader that takes the user's image. Built
// with the program; checked like a file's image before it is sent.
#pragma once

#include <span>

namespace torvix::pages {

std::span<const unsigned char> EmbeddedTransitionImage();

}  // namespace torvix::pages
