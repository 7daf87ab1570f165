#pragma once
// The lock that QSettings takes around every write of a settings file
// ("<file>.lock", a QLockFile). QSettings waits for it without end, on the
// thread that writes, and QLockFile calls a lock file it cannot read (one
// that a kill left empty, between its making and its first write) stale
// only after 30 s: a write first asks here, and waits for nothing.
#include <QString>

namespace lodra {

// Clears the lock at `lockPath` when no live process holds it, then says
// whether it can be taken now. Removes a lock that no live process holds:
// QLockFile's holders keep an flock on the file from just after making it
// until they remove it, so a lock file whose flock is free and that is
// empty or not a lock's text (an empty one after a short grace, for a maker
// between its two calls), or names this very process, is left over. What
// QLockFile itself calls stale (a process that is gone, another boot) it
// removes as well. False: a live process holds it (or it cannot be taken at
// all); try again later. Never waits.
[[nodiscard]] bool clearLeftoverSettingsLock(const QString& lockPath);

} // namespace lodra
