// The rest of the windows area, its own: the queues of other threads, the calls of window
// procedures, and the machine's window table with the messages between processes. What the
// other areas use is in window_shared.h.
//
// The window table: a message for every top-level window of the machine can be answered one by
// one through TopLevelEntries().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kstwin/windows_messages.h"
#include "windows/window_shared.h"

namespace kst::windows {

// The queue of a thread of this process, empty when it has none.
std::shared_ptr<Queue> QueueOfThread(pid_t thread);

// FindLocal for a caller that holds WindowsLock(); every window of this process.
std::shared_ptr<Window> FindLocalLocked(HWND window);
std::vector<std::shared_ptr<Window>> LocalWindows();

// Calls window's procedure on this thread (the window must belong to it).
LRESULT CallProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// True when the calling thread has a timer or message that will come by itself.
bool HasPendingWork();

// --- The machine's window table -------------------------------------------------------------
// Every window of the machine has an entry in run/windows/: its handle, owner process (with its
// start time, so an ended owner is known), thread, parent, class and title.
struct TableEntry {
  uint32_t handle = 0;
  int32_t pid = 0;
  uint64_t start_time = 0;
  int32_t thread = 0;
  uint32_t parent = 0;
  std::string class_name;
  std::string title;
};

// Why the window table could not be written (a full disk): the errno and the file; error 0 for
// none.
struct TableFailure {
  int error = 0;
  std::string path;
  explicit operator bool() const { return error != 0; }
  std::string Text() const;  // "cannot write <path>: <the host's text of error>"
};

// A new handle, unique in the machine, in *handle.
[[nodiscard]] TableFailure NewHandle(uint32_t* handle);
[[nodiscard]] TableFailure PublishEntry(const TableEntry& entry);  // writes or rewrites it
void RemoveEntry(uint32_t handle);
// The first window a process makes on a machine first removes the entries and pictures
// (<machine>/pictures/) of the windows of processes that have ended; later calls do nothing.
void SweepEndedWindows();
// The live entry of handle; an entry whose owner has ended is removed and nullopt answered.
std::optional<TableEntry> LookUpEntry(uint32_t handle);
// Every live top-level window of the machine, in handle order.
std::vector<TableEntry> TopLevelEntries();
// Every live child window of parent (a machine handle), in handle order: other processes, and
// tests, read a control's text there.
std::vector<TableEntry> EntriesWithParent(uint32_t parent);

// Starts this process's listener for messages of other processes (once).
void StartListener();
// Delivers to a window of another process. post: TRUE/FALSE; send: waits (timeout in ms or
// nullopt) and answers the result. ERROR_INVALID_WINDOW_HANDLE or ERROR_TIMEOUT on failure.
bool RemotePost(const TableEntry& target, UINT message, WPARAM wparam, LPARAM lparam);
std::optional<LRESULT> RemoteSend(const TableEntry& target, UINT message, WPARAM wparam, LPARAM lparam,
                                  std::optional<DWORD> timeout);

// Waits for reply while processing messages sent to the calling thread; false on time-out.
bool AwaitReply(Reply& reply, std::optional<Clock::time_point> deadline);
void CompleteReply(const std::shared_ptr<Reply>& reply, LRESULT result);

}  // namespace kst::windows
