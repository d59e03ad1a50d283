#pragma once
// Whether the database could be reached for the work of the current thread: a call that failed
// because no connection could be opened, or because the link died under it, is noted here, so
// that one layer can tell an outage (answered "unavailable") from an empty or missing result.

namespace vt::mysql {

void noteDatabaseUnreachable();
// Whether such a failure was noted on this thread since the last call; clears the note.
bool takeDatabaseUnreachable();

}  // namespace vt::mysql
