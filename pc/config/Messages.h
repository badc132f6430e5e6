// Every text the configuration core shows, in Chinese and English, byte for
// byte. Texts with printf conversions are formatted with formatMessage.
#pragma once

#include <string>

#include "Catalogue.h"

namespace torvix::config {

enum class Msg {
  // page checks
  SsidEmpty, PppUserEmpty, PppPasswordEmpty, TimeoutInvalid, TimeoutInvalidAlt, HostEmpty, PortInvalid,
  IpEmpty, MaskEmpty, GatewayEmpty, DnsEmpty,
  // advanced checks
  BssidInvalid, WebPortInvalid, EscapeCharInvalid, EscapeTimeRange, FramePeriodRange, FramePeriodNotBelowEscape,
  FrameLengthRange, RetryRange, PasswordLength, SignalRange, CountryRange, PinLength, DdnsAccount,
  AlwaysOnlineKey,
  // workflow
  GetError, SetError, ConfirmModifyAll, FlashError, WirelessErrorEnable, WirelessErrorDisable, NothingToModify,
  SwitchDeviceError, BatchGetError, BatchSetError, BatchFlashError, BatchNothingToModify, ModifyComplete,
  ConfirmRecovery, RecoveryFailed, RecoverySucceeded, FixCompleteText, ResetNow, ResetLater,
  // added for the batch over modules of several models and for failures
  BatchModelMismatch, BatchFailedModules, ModifyIncomplete,
  // the list of verbs that failed on a pass that goes on after failures
  FailureListHead,
  // button texts of the configuration page and of the message dialogs
  ButtonRefresh, ButtonModify, ButtonRecovery, ButtonImport, ButtonExport, ButtonAdvance, NotesCaption, ButtonOk,
  ButtonCancel,
  // values refused before anything is sent, and what a failed write left behind
  AddressInvalid, KeyFormatInvalid, ValueNotSendable, WrittenAndSaved, WrittenNotSaved,
  ValueOutOfRange, SsidTooLong,
  Count
};

const char* messageText(Msg msg, Language language);

// The two message templates that put the name and the module number in
// different orders in the two languages take both and order them.
std::string batchMessage(Msg msg, Language language, const std::string& name, int moduleNumber);

}  // namespace torvix::config
