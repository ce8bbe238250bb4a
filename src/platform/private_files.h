#pragma once

#include <QString>

namespace zorvane {

// Folders and files only their owner may read: holdings, capital, preferences and reports
// are nobody else's business on a shared machine. On Windows the user's profile folders
// are private already and these steps are plain creation.

// Creates `folder` and every missing folder above it with access for the owner alone
// (0700); folders that exist are left as they are. True when `folder` exists afterwards.
bool make_private_path(const QString& folder);

// Takes group and other access away from an existing folder of ours that has any (0755
// becomes 0700). Does nothing to a folder that is not the user's own.
void restrict_to_owner(const QString& folder);

// Whether `folder` is a real folder (not a symbolic link) owned by this user that nobody
// else may enter or change (no group or other permission bits).
bool is_private_folder(const QString& folder);

// A new, empty private folder in the system's temporary folder, named `prefix` and six
// random characters; empty when none could be made.
QString make_private_temp_folder(const QString& prefix);

}  // namespace zorvane
