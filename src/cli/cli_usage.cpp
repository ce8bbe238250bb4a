/*
 * Turns the command-line arguments into an Options value and holds the help texts. parse_options
 * takes the command from the first argument, then walks the rest once, checking each option
 * against allowed_options before reading its value through the small validators. Any failure
 * leaves as a UsageError, so a returned Options has passed the checks on its option values. How
 * many positional arguments a command needs is not judged here. The help texts repeat limits and
 * defaults set in code, so a change to one needs the other.
 */
#include "cli/cli_usage.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace zorvane::cli {
namespace {

// A new command also needs its options in allowed_options, its text in command_help and a branch
// in the program's dispatch, where a name without a branch is handled as analyze.
const QStringList COMMANDS{QStringLiteral("pnl"),    QStringLiteral("positions"), QStringLiteral("quote"),
                           QStringLiteral("lookup"), QStringLiteral("chart"),     QStringLiteral("analyze"),
                           QStringLiteral("history")};

// Which options each command takes.
QStringList allowed_options(const QString& command)
{
    // quote and lookup have no branch and get the empty list, so an option other than help is an
    // error for them. An option added here also needs a branch in parse_options, whose chain has
    // no final else: without one it would be accepted and do nothing.
    if (command == u"pnl")
        return {QStringLiteral("--format"), QStringLiteral("--watch")};
    if (command == u"positions")
        return {QStringLiteral("--watch")};
    if (command == u"chart")
        return {QStringLiteral("--height")};
    if (command == u"analyze")
        return {QStringLiteral("--portfolio"), QStringLiteral("--pick"), QStringLiteral("--capital")};
    if (command == u"history")
        return {QStringLiteral("--month"), QStringLiteral("--from"), QStringLiteral("--to"),
                QStringLiteral("--format")};
    return {};
}

QString iso_date(const QString& text, const QString& option)
{
    // Two checks are needed: the pattern demands zero-padded digits, and QDate rejects days that
    // do not exist, such as 2023-02-30. The fixed width is also what lets parse_options compare
    // two dates as plain strings.
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!form.match(text).hasMatch() || !QDate::fromString(text, Qt::ISODate).isValid())
        throw UsageError{QStringLiteral("%1 需要日期 YYYY-MM-DD，收到「%2」").arg(option, text)};
    return text;
}

double positive_number(const QString& text, const QString& option)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        throw UsageError{QStringLiteral("%1 需要一个正数，收到「%2」").arg(option, text)};
    return value;
}

// A refresh interval from half a second (the quote service's pace) to one day; anything
// longer would not fit the timer.
double watch_interval(const QString& text, const QString& option)
{
    const double value = positive_number(text, option);
    if (value < MIN_WATCH_SECONDS || value > MAX_WATCH_SECONDS)
        throw UsageError{QStringLiteral("%1 的间隔应在 0.5 到 86400 秒（1 天）之间，收到「%2」").arg(option, text)};
    return value;
}

bool looks_like_number(const QString& text)
{
    // Sign and range are left out on purpose of this test: "--watch 0.1" must count as a number,
    // so that watch_interval can reject it instead of it becoming a positional argument.
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

}  // namespace

// Index `i` is shared by the loop and value_of, which moves it past a value it consumes. For "pnl
// --watch 5 --format=json", `--watch` at index 1 takes the "5" at index 2, and the loop goes on at
// index 3, where the value is part of the argument itself.
Options parse_options(const QStringList& args)
{
    Options o;
    if (args.isEmpty())
        throw UsageError{QStringLiteral("缺少命令")};
    qsizetype i = 0;
    const QString first = args.at(0);
    if (first == u"--help" || first == u"-h" || first == u"help") {
        o.help = true;
        // "help chart" selects that command's help. With an unknown name the command stays empty,
        // which the caller answers with the general help; further arguments are not looked at.
        if (args.size() > 1 && COMMANDS.contains(args.at(1)))
            o.command = args.at(1);
        return o;
    }
    if (!COMMANDS.contains(first))
        throw UsageError{QStringLiteral("未知命令：%1").arg(first)};
    o.command = first;
    ++i;

    const auto value_of = [&](const QString& name, const QString& inline_value) -> QString {
        // A null string means there was no "=" at all, which is different from an empty value
        // after it. Without "=", the next argument is taken whatever it looks like, even when it
        // starts with a dash.
        if (!inline_value.isNull())
            return inline_value;
        if (i + 1 >= args.size())
            throw UsageError{QStringLiteral("%1 缺少参数").arg(name)};
        return args.at(++i);
    };
    bool only_positional = false;
    for (; i < args.size(); ++i) {
        const QString arg = args.at(i);
        // A lone "-" is an ordinary argument. After "--" everything is, so "lookup -- -x" searches
        // for "-x", which would otherwise be refused as an option.
        if (only_positional || !arg.startsWith(u'-') || arg == u"-") {
            o.positional << arg;
            continue;
        }
        if (arg == u"--") {
            only_positional = true;
            continue;
        }
        if (arg == u"--help" || arg == u"-h") {
            // Parsing goes on after the help flag, so a wrong option later on the line is still
            // reported as an error.
            o.help = true;
            continue;
        }
        // Only the first "=" splits the argument; later ones stay in the value.
        const qsizetype eq = arg.indexOf(u'=');
        const QString name = eq < 0 ? arg : arg.left(eq);
        const QString inline_value = eq < 0 ? QString() : arg.mid(eq + 1);
        if (!allowed_options(o.command).contains(name))
            throw UsageError{QStringLiteral("%1 命令没有选项 %2").arg(o.command, name)};
        // Recorded because the value alone cannot tell a default from a typed option; the history
        // default below depends on it.
        o.given << name;
        if (name == u"--format") {
            o.format = value_of(name, inline_value);
            // `--format` means different sets for history and pnl, the two commands that accept
            // it. The `continue` keeps a history format away from the pnl list.
            if (o.command == u"history") {
                if (o.format != u"table" && o.format != u"json" && o.format != u"csv")
                    throw UsageError{QStringLiteral("未知格式：%1（可选 table、json、csv）").arg(o.format)};
                continue;
            }
            static const QStringList formats{QStringLiteral("text"), QStringLiteral("json"), QStringLiteral("waybar"),
                                             QStringLiteral("i3blocks")};
            if (!formats.contains(o.format))
                throw UsageError{QStringLiteral("未知格式：%1（可选 text、json、waybar、i3blocks）").arg(o.format)};
        } else if (name == u"--watch") {
            o.watch = true;
            // The interval is optional. Without "=", the next argument is taken only if it reads
            // as a number; otherwise watch_seconds stays unset and that argument is parsed in its
            // own right.
            if (!inline_value.isNull())
                o.watch_seconds = watch_interval(inline_value, name);
            else if (i + 1 < args.size() && looks_like_number(args.at(i + 1)))
                o.watch_seconds = watch_interval(args.at(++i), name);
        } else if (name == u"--height") {
            const double h = positive_number(value_of(name, inline_value), name);
            // "8.0" passes and "8.5" does not. The range is checked before the cast, so the
            // conversion to int cannot overflow.
            if (h != std::floor(h) || h < 2 || h > 50)
                throw UsageError{QStringLiteral("--height 应为 2 到 50 之间的整数")};
            o.height = int(h);
        } else if (name == u"--portfolio") {
            if (!inline_value.isNull())
                throw UsageError{QStringLiteral("--portfolio 不带参数")};
            o.portfolio = true;
        } else if (name == u"--pick") {
            // stock_code pads and checks the code here, so a non-empty `pick` is a six-digit code.
            o.pick = stock_code(value_of(name, inline_value));
        } else if (name == u"--capital") {
            o.capital = positive_number(value_of(name, inline_value), name);
        } else if (name == u"--month") {
            // The pattern itself limits the month to 01 to 12, as no QDate check follows.
            static const QRegularExpression month(QStringLiteral("^[0-9]{4}-(0[1-9]|1[0-2])$"));
            o.month = value_of(name, inline_value);
            if (!month.match(o.month).hasMatch())
                throw UsageError{QStringLiteral("--month 需要月份 YYYY-MM，收到「%1」").arg(o.month)};
        } else if (name == u"--from") {
            o.from = iso_date(value_of(name, inline_value), name);
        } else if (name == u"--to") {
            o.to = iso_date(value_of(name, inline_value), name);
        }
    }
    // These checks wait until the whole line is read, so the order of the options does not matter.
    // "text", the default in Options, is no history format, so "table" takes its place unless
    // `--format` was given.
    if (o.command == u"history") {
        if (!o.given.contains(QStringLiteral("--format")))
            o.format = QStringLiteral("table");
        if (!o.month.isEmpty() && (!o.from.isEmpty() || !o.to.isEmpty()))
            throw UsageError{QStringLiteral("--month 不能与 --from/--to 同用")};
        // String order equals date order for YYYY-MM-DD. Equal dates pass and give a range of one
        // day.
        if (!o.from.isEmpty() && !o.to.isEmpty() && o.from > o.to)
            throw UsageError{QStringLiteral("--from 晚于 --to")};
    }
    return o;
}

QString stock_code(const QString& typed)
{
    static const QRegularExpression form(QStringLiteral("^(?:[sS][hHzZ])?([0-9]{1,6})$"));
    const QRegularExpressionMatch m = form.match(typed.trimmed());
    if (!m.hasMatch())
        throw UsageError{QStringLiteral("无效的股票代码：%1（应为 6 位数字）").arg(typed)};
    // The market prefix is dropped and leading zeros are restored: " sz1 " is trimmed, the group
    // captures "1", and the result is "000001". Seven digits do not match and throw.
    return m.captured(1).rightJustified(6, u'0');
}

QString general_help()
{
    // The exit statuses 0, 1 and 2 listed here are the ones main returns, so both must change
    // together.
    return QStringLiteral(
        "用法：zorvane-cli <命令> [选项]\n"
        "\n"
        "在终端里查看持仓盈亏，读取与桌面程序相同的持仓配置和 AI 设置。\n"
        "\n"
        "命令：\n"
        "  pnl         一行显示今日盈亏与持仓盈亏（可输出 JSON、waybar、i3blocks 格式）\n"
        "  positions   持仓明细表\n"
        "  quote       任意股票的实时行情\n"
        "  lookup      按代码或名称查找股票\n"
        "  chart       今日分时图\n"
        "  analyze     AI 分析个股、整仓或候选股票\n"
        "  history     收益日历：每个交易日的盈亏记录\n"
        "\n"
        "用 zorvane-cli <命令> --help 查看各命令的选项。\n"
        "退出状态：0 成功，1 服务失败，2 用法错误或配置无法读取，130 被 Ctrl-C 中断。\n"
        "设置了 NO_COLOR 或输出不是终端时不使用颜色。\n");
}

QString command_help(const QString& command)
{
    if (command == u"pnl")
        return QStringLiteral(
            "用法：zorvane-cli pnl [--format text|json|waybar|i3blocks] [--watch [秒]]\n"
            "\n"
            "显示今日盈亏和持仓盈亏及其百分比，例如：\n"
            "  今日 +2,040.00 (+1.44%)  持仓 +9,170.00 (+6.89%)\n"
            "\n"
            "  --format json      一个 JSON 对象：合计、市值、更新时间和每只持仓\n"
            "  --format waybar    waybar 自定义模块所需的对象（text、tooltip、class）\n"
            "  --format i3blocks  三行：完整文字、简短文字、颜色\n"
            "  --watch [秒]       按刷新间隔持续刷新（默认取持仓配置的 refresh_interval_ms）；\n"
            "                     在终端里原地重绘，否则每次输出一行；\n"
            "                     与桌面程序相同，交易时段外每分钟刷新一次（可在设置中关闭）\n");
    if (command == u"positions")
        return QStringLiteral(
            "用法：zorvane-cli positions [--watch [秒]]\n"
            "\n"
            "持仓明细：名称、现价、持仓盈亏、今日盈亏、涨跌幅，末行为合计。\n"
            "  --watch [秒]  持续刷新，在终端里原地重绘\n");
    if (command == u"quote")
        return QStringLiteral(
            "用法：zorvane-cli quote 代码…\n"
            "\n"
            "任意股票（不限于持仓）的实时行情。代码为 6 位数字，可带 sh/sz 前缀。\n");
    if (command == u"lookup")
        return QStringLiteral(
            "用法：zorvane-cli lookup 关键字\n"
            "\n"
            "按代码、名称或拼音查找沪深 A 股，每行一只：代码、名称、行情代码。\n");
    if (command == u"chart")
        return QStringLiteral(
            "用法：zorvane-cli chart 代码 [--height 行数]\n"
            "\n"
            "今日分时走势，按终端宽度绘制，附开盘、最高、最低、最新价。\n"
            "  --height 行数  图的高度（2 到 50，默认 8）\n");
    if (command == u"analyze")
        return QStringLiteral(
            "用法：zorvane-cli analyze 代码\n"
            "      zorvane-cli analyze --portfolio [--capital 金额]\n"
            "      zorvane-cli analyze --pick 代码 [--capital 金额]\n"
            "\n"
            "用与桌面程序相同的提示词、行情数据和 AI 服务分析一只持仓、整个持仓或一只候选股票。\n"
            "回答边生成边输出：在终端里隐藏推理草稿，输出到管道时为原始 Markdown。\n"
            "数据获取进度写到标准错误。Ctrl-C 停止分析（退出状态 130）。\n"
            "  --capital 金额  总资金（元），代替持仓配置中的 total_capital\n");
    if (command == u"history")
        return QStringLiteral(
            "用法：zorvane-cli history [--month YYYY-MM | --from 日期 --to 日期] [--format table|json|csv]\n"
            "\n"
            "桌面程序记下的每个交易日：今日盈亏、收益率、持仓盈亏、市值；补录的日子标「补录」。\n"
            "  --month YYYY-MM   只显示这个月\n"
            "  --from / --to     日期范围（YYYY-MM-DD，含两端）\n"
            "  --format table    表格，末行为合计（默认）\n"
            "  --format json     日记录的 JSON 列表\n"
            "  --format csv      与「导出 CSV…」相同的 CSV\n");
    return {};
}

}  // namespace zorvane::cli
