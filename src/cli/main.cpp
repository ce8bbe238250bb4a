// zorvane-cli: the portfolio in a terminal, a status bar or a script.

#include "cli/cli_analyze.h"
#include "cli/cli_commands.h"
#include "cli/cli_history.h"
#include "cli/cli_terminal.h"
#include "cli/cli_usage.h"
#include "models/errors.h"
#include "platform/console.h"
#ifdef ZORVANE_BUILD_TREE_RULE
#include "storage/config_location.h"
#endif

#include <QCoreApplication>

using namespace zorvane;
using namespace zorvane::cli;

namespace {

// Hands the parsed options to the function that runs the command and passes its result on as the
// exit status. parse_options has already refused unknown commands, so what is left after the
// branches is analyze.
int dispatch(const Options& o)
{
    if (o.command == u"pnl")
        return run_pnl(o);
    if (o.command == u"positions")
        return run_positions(o);
    if (o.command == u"quote")
        return run_quote(o);
    if (o.command == u"lookup")
        return run_lookup(o);
    if (o.command == u"chart")
        return run_chart(o);
    if (o.command == u"history")
        return run_history(o);

    AnalyzeRequest request;
    // Exactly one way of naming the target is allowed. A code together with `--portfolio` gives 2
    // and is refused; two codes still give 1, which is why the number of positional arguments is
    // tested as well.
    const int kinds = int(!o.positional.isEmpty()) + int(o.portfolio) + int(!o.pick.isEmpty());
    if (kinds != 1 || o.positional.size() > 1)
        throw UsageError{QStringLiteral("analyze 需要一个股票代码，或 --portfolio，或 --pick 代码")};
    if (o.portfolio)
        request.kind = AnalyzeRequest::Kind::Portfolio;
    else if (!o.pick.isEmpty())
        request = {AnalyzeRequest::Kind::Pick, o.pick, std::nullopt};
    else
        request = {AnalyzeRequest::Kind::Stock, stock_code(o.positional.first()), std::nullopt};
    if (o.capital && request.kind == AnalyzeRequest::Kind::Stock)
        throw UsageError{QStringLiteral("--capital 只用于 --portfolio 和 --pick")};
    // Still empty when `--capital` was not given; the check above keeps it empty for a single
    // stock too.
    request.capital = o.capital;
    return run_analyze(request);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef ZORVANE_BUILD_TREE_RULE
    // A development build run from its build tree keeps its files in the project's config/.
    use_build_tree_rule(QStringLiteral(ZORVANE_SOURCE_DIR), QStringLiteral(ZORVANE_BINARY_DIR));
#endif
    // The application object must exist before arguments() is read.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorvane-cli"));
    prepare_console();
    QStringList args = QCoreApplication::arguments();
    // parse_options expects the list without the program name.
    args.removeFirst();

    // Handled before parse_options, which would report "--version" as an unknown command.
    if (args.size() == 1 && (args.first() == u"--version" || args.first() == u"-V")) {
        write_out(QStringLiteral("zorvane-cli " ZORVANE_VERSION "\n"));
        return 0;
    }
    try {
        const Options options = parse_options(args);
        if (options.help) {
            write_out(options.command.isEmpty() ? general_help() : command_help(options.command));
            return 0;
        }
        return dispatch(options);
    } catch (const UsageError& e) {
        // UsageError is a plain struct outside the std::exception family, so it needs its own
        // handler. It can come from parse_options or from dispatch.
        write_err(QStringLiteral("zorvane-cli：%1\n").arg(e.message));
        // With no arguments at all the full help is shown, on standard error and with status 2,
        // because it is still a usage error.
        write_err(args.isEmpty() ? general_help() : QStringLiteral("用 zorvane-cli --help 查看用法。\n"));
        return 2;
    } catch (const HoldingsLoadError& e) {
        // Stands before the std::exception handler because the first matching one wins, and an
        // unreadable configuration must end with 2, not 1.
        write_err(e.message() + u'\n');
        return 2;
    } catch (const std::exception& e) {
        write_err(error_text(e) + u'\n');
        return 1;
    }
}
