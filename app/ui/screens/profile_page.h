// ProfilePage: the content of the profile window. It shows the account's pairing code as a QR
// code of the pairing URL and, unless the session is empty or white space, as text with a
// "Copy code" button and the result of the last copy.
//
// Its property is the session text exactly as the home screen holds it: neither trimmed nor
// checked. The home screen places it in the profile window with
//   reactive::component(&ProfilePage, session)
#pragma once

#include <memory>
#include <string>

#include "app/ui/ui_state.h"
#include "core/capabilities/capabilities.h"
#include "lib/async/task.h"
#include "lib/reactive/node.h"

namespace app {

reactive::Node ProfilePage(const std::string& session);

// Puts the text on the clipboard and records the result in copy_status, in one write: 1 when
// the clipboard took it, 2 when not. The text is never logged.
async::Task<void> copy_code_task(UIStateSignal state,
                                 std::shared_ptr<core::ClipboardCapability> clipboard,
                                 std::string text);

}  // namespace app
