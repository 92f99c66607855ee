// The records and enumerations that travel through the callback interfaces between the core
// and the shell. All are values: copyable aggregates with operator==.
//
// Enumerations carry their case number as the enumerator's value; that number is the tag of
// the case in the serialized form (core/boundary/codec.h). Two cases are spelled with a
// trailing underscore because their names are C++ keywords: `Theme::auto_` and
// `TopbarItemRole::default_` (style.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/boundary/sum_type.h"

namespace core {

// A list of unsigned 8-bit integers.
using Bytes = std::vector<std::uint8_t>;

// ---- HTTP ----

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

// The outcome of one HTTP exchange. A `status` of 0 with no headers and an empty body means
// that no response arrived (bad URL or transport failure).
struct HttpCallbackResponse {
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;
  Bytes body;

  bool operator==(const HttpCallbackResponse&) const = default;
};

// ---- Screens ----

// A rectangle on the desktop, in points.
struct ScreenBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const ScreenBounds&) const = default;
};

struct Screen {
  ScreenBounds full;      // the whole screen
  ScreenBounds safeArea;  // the part that windows may use

  bool operator==(const Screen&) const = default;
};

struct ScreenInfo {
  Screen primary;
  std::vector<Screen> others;

  bool operator==(const ScreenInfo&) const = default;
};

// ---- Dialogs and the application menu ----

enum class DialogButtonId : std::int32_t { cancel = 1, destructive = 2, ok = 3 };

struct DialogButton {
  DialogButtonId id = DialogButtonId::ok;
  std::string label;

  bool operator==(const DialogButton&) const = default;
};

// How a dialog ended.
struct DialogResult {
  // 1: the user chose the button `id`.
  struct Actioned {
    DialogButtonId id = DialogButtonId::ok;
    bool operator==(const Actioned&) const = default;
  };
  // 2: the dialog closed without a choice (also after a dismissal).
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  using Value = std::variant<Actioned, Cancelled>;

  Value value;

  DialogResult() : value(Cancelled{}) {}
  template <CaseOf<Value> C>
  DialogResult(C c) : value(std::move(c)) {}  // NOLINT: implicit from any case by design

  bool operator==(const DialogResult&) const = default;
};

enum class PresentationGroup : std::int32_t { appMenu = 1, auth = 2 };

enum class AppMenuAction : std::int32_t {
  editCopy = 1,
  editCut = 2,
  editPaste = 3,
  editRedo = 4,
  editSelectAll = 5,
  editUndo = 6,
  quit = 7,
  windowClose = 8,
  windowMinimize = 9,
  windowZoom = 10,
};

struct AppMenuItem {
  // 1: a separator line.
  struct Divider {
    bool operator==(const Divider&) const = default;
  };
  // 2: an item bound to a standard action, with its key equivalent ("" for none).
  struct WellKnown {
    std::string title;
    AppMenuAction action = AppMenuAction::quit;
    std::string keyEquivalent;
    bool operator==(const WellKnown&) const = default;
  };
  using Value = std::variant<Divider, WellKnown>;

  Value value;

  AppMenuItem() : value(Divider{}) {}
  template <CaseOf<Value> C>
  AppMenuItem(C c) : value(std::move(c)) {}  // NOLINT: implicit from any case by design

  bool operator==(const AppMenuItem&) const = default;
};

struct AppMenuGroup {
  std::string title;
  std::vector<AppMenuItem> items;

  bool operator==(const AppMenuGroup&) const = default;
};

// ---- Cameras ----

struct CameraDeviceInfo {
  std::string id;     // the device's unique id
  std::string label;  // its display name

  bool operator==(const CameraDeviceInfo&) const = default;
};

enum class CameraPermissionStatus : std::int32_t {
  denied = 1,
  granted = 2,
  noCamera = 3,
  notYetAsked = 4,
};

// ---- Verdicts of the updater's helpers ----

enum class SignatureVerdict : std::int32_t {
  badSignature = 1,
  invalidEncoding = 2,
  ioError = 3,
  valid = 4,
};

enum class UnzipVerdict : std::int32_t { ioError = 1, ok = 2 };

// ---- Appearance ----

enum class Theme : std::int32_t { auto_ = 1, dark = 2, light = 3 };

}  // namespace core
