#include "startup.h"

#ifdef ZORVANE_BUILD_TREE_RULE
#include "storage/config_location.h"
#endif

int main(int argc, char** argv)
{
#ifdef ZORVANE_BUILD_TREE_RULE
    // A development build run from its build tree keeps its files in the project's config/.
    zorvane::use_build_tree_rule(QStringLiteral(ZORVANE_SOURCE_DIR), QStringLiteral(ZORVANE_BINARY_DIR));
#endif
    return zorvane::run_main(argc, argv);
}
