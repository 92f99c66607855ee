#include "core/capabilities/threaded_capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "core/capabilities/testing/drive.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"

namespace core {
namespace {

TEST(ThreadedCapabilities, VerdictsBecomeErrors) {
  struct Case {
    SignatureVerdict verdict;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {SignatureVerdict::valid, std::nullopt},
      {SignatureVerdict::badSignature, "signature verification failed"},
      {SignatureVerdict::invalidEncoding, "signature encoding is invalid"},
      {SignatureVerdict::ioError, "could not read artifact for verification"},
      // A verdict outside the enumeration never passes as valid.
      {static_cast<SignatureVerdict>(9), "signature verification failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verdict));
    FakeShell shell;
    shell.signature->verdict.push(c.verdict);
    FfiSignatureCapability signature(shell.signature);
    auto r = async::block_on(signature.verify("/tmp/a.zip", "c2ln"));
    EXPECT_EQ(shell.calls(), std::vector<std::string>{"verify /tmp/a.zip c2ln"});
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), CapabilityError{*c.error});
    } else {
      EXPECT_TRUE(r.ok());
    }
  }
}

TEST(ThreadedCapabilities, UnzipVerdictsBecomeErrors) {
  struct Case {
    UnzipVerdict verdict;
    bool ok;
  };
  const Case cases[] = {
      {UnzipVerdict::ok, true},
      {UnzipVerdict::ioError, false},
      {static_cast<UnzipVerdict>(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verdict));
    FakeShell shell;
    shell.unzip->verdict.push(c.verdict);
    FfiUnzipCapability unzip(shell.unzip);
    auto r = async::block_on(unzip.unzip("/tmp/a.zip", "/tmp/staged"));
    EXPECT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), CapabilityError{"could not extract update artifact"});
    }
  }
}

// The shell's method runs on a new thread, not the polling one; the answer comes back as is.
TEST(ThreadedCapabilities, CameraCallsRunOnAThreadOfTheirOwn) {
  FakeShell shell;
  shell.camera_permission->access.push(CameraPermissionStatus::denied);
  shell.camera_enumeration->main_id.push(std::string("cam-2"));
  FfiCameraPermissionCapability permission(shell.camera_permission);
  FfiCameraEnumerationCapability cameras(shell.camera_enumeration);

  auto access = async::block_on(permission.request_access());
  ASSERT_TRUE(access.ok());
  EXPECT_EQ(access.value(), CameraPermissionStatus::denied);
  auto main_id = async::block_on(cameras.main_camera_id());
  ASSERT_TRUE(main_id.ok());
  EXPECT_EQ(main_id.value(), std::optional<std::string>("cam-2"));
  EXPECT_TRUE(async::block_on(cameras.manage_device_list_listener(true)).ok());

  const auto records = shell.journal->records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].call, "manage_device_list_listener true");
  for (const auto& r : records) EXPECT_NE(r.thread, std::this_thread::get_id()) << r.call;
}

// The first poll starts the thread and returns pending; a second call does not wait for the
// first: both are inside the shell at once, on different threads, and complete independently.
TEST(ThreadedCapabilities, OverlappingCallsRunAtTheSameTime) {
  FakeShell shell;
  auto gate = std::make_shared<Gate>();
  shell.camera_enumeration->hold_calls_on(gate);
  shell.camera_enumeration->cameras.push({{"a", "Camera A"}});
  shell.camera_enumeration->cameras.push({{"b", "Camera B"}});
  FfiCameraEnumerationCapability cameras(shell.camera_enumeration);

  auto first = cameras.list_cameras();
  auto second = cameras.list_cameras();
  EXPECT_FALSE(poll_once(first).ready());
  EXPECT_FALSE(poll_once(second).ready());
  shell.journal->wait_for_calls(2);
  EXPECT_EQ(shell.journal->in_progress(), 2u);
  const auto records = shell.journal->records();
  EXPECT_NE(records[0].thread, records[1].thread);

  gate->open();
  auto b = async::block_on(std::move(second));
  auto a = async::block_on(std::move(first));
  ASSERT_TRUE(a.ok() && b.ok());
  // Which thread took which scripted answer is up to the scheduler; each got one.
  std::vector<std::string> ids = {a.value().at(0).id, b.value().at(0).id};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
}

// A task dropped while the user has not answered leaves the thread to finish alone; the answer
// is discarded and the thread releases its handle to the shell object.
TEST(ThreadedCapabilities, ATaskDroppedMidCallIsHarmless) {
  FakeShell shell;
  auto gate = std::make_shared<Gate>();
  shell.camera_permission->hold_calls_on(gate);
  {
    FfiCameraPermissionCapability permission(shell.camera_permission);
    auto op = permission.request_access();
    EXPECT_FALSE(poll_once(op).ready());
    shell.journal->wait_for_calls(1);
  }  // the task and the capability are gone; the thread is still waiting for the user
  gate->open();
  shell.journal->wait_for_returns(1);

  // The capability keeps working afterwards.
  FfiCameraPermissionCapability permission(shell.camera_permission);
  auto status = async::block_on(permission.current_status());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), CameraPermissionStatus::notYetAsked);
}

// A shell call that ends without a result is fatal, with a message that names the capability.
TEST(ThreadedCapabilitiesDeathTest, AThreadThatEndsWithoutItsResultIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto fails = [] () -> CameraPermissionStatus { throw std::runtime_error("broken"); };
  EXPECT_DEATH(
      {
        FakeShell shell;
        shell.camera_permission->status.push_fn(fails);
        FfiCameraPermissionCapability permission(shell.camera_permission);
        (void)async::block_on(permission.current_status());
      },
      "fatal: camera FFI thread panicked");
  EXPECT_DEATH(
      {
        FakeShell shell;
        shell.signature->verdict.push_fn([]() -> SignatureVerdict { throw 1; });
        FfiSignatureCapability signature(shell.signature);
        (void)async::block_on(signature.verify("a", "b"));
      },
      "fatal: signature FFI thread panicked");
  EXPECT_DEATH(
      {
        FakeShell shell;
        shell.unzip->verdict.push_fn([]() -> UnzipVerdict { throw 1; });
        FfiUnzipCapability unzip(shell.unzip);
        (void)async::block_on(unzip.unzip("a", "b"));
      },
      "fatal: unzip FFI thread panicked");
}

}  // namespace
}  // namespace core
