#pragma once
// The relay's hold on uploads in progress: a task id issued by the file host is bound to the user
// who started it by a token the server signs, and the bytes relayed for it are counted against
// the size limit. Both live in this process only; an upload outlives no restart.
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::articleeditor {

// Returned at upload start and sent back with every chunk and the merge.
std::string signUploadTask(std::string_view taskID, int64_t userID);
bool uploadTaskTokenValid(std::string_view token, std::string_view taskID, int64_t userID);

// Adds a chunk's bytes to the task's count; false (nothing counted) when the total would pass
// maxBytes. Old tasks are forgotten after a day, the oldest first when too many are open.
bool countRelayedBytes(std::string_view taskID, int64_t bytes, int64_t maxBytes);
// The merge ends the count.
void forgetUploadTask(std::string_view taskID);

}  // namespace vt::articleeditor
