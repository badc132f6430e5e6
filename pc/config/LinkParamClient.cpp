/*
 * Picks the windowed or the plain configuration client anew on each call.
 */
#include "LinkParamClient.h"

#include "staCom.h"

namespace torvix::config {

// window_ is declared before windowed_, so window_.get() is ready when windowed_ is built.
LinkParamClient::LinkParamClient(link::staCom& com, link::WirelessLink* wireless)
    : com_(com),
      window_(wireless ? std::make_unique<WirelessLinkWindow>(*wireless) : nullptr),
      plain_(com),
      windowed_(com, window_.get()) {}

StaComClient& LinkParamClient::current() {
  return com_.linkKind() == link::kLinkWireless && window_ ? windowed_ : plain_;
}

}  // namespace torvix::config
