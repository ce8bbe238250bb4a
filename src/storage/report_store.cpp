/*
 * Keeps analysis reports as Markdown files in one folder, each with a front matter block ahead of
 * the body. Saving builds a name and a text from the report, writes the file, then removes the
 * oldest reports beyond MAX_REPORTS. parse_report() reverses report_text(); opening one report
 * gives it the whole file, listing gives it just the head. The two directions share nothing but
 * the text format and NAME_PATTERN, so a change to a key, an escape or the file name has to be
 * made on both sides.
 */
#include "storage/report_store.h"

#include "models/errors.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace zorvane {
namespace {

// Matches names such as 20261013-093105-stock-600000-2.md, where the last group is the optional
// count. Listing and pruning skip whatever does not match, so other Markdown files in the folder
// are neither shown nor deleted.
const QString NAME_PATTERN = QStringLiteral("^\\d{8}-\\d{6}-[A-Za-z0-9]+-[A-Za-z0-9]+(-\\d+)?\\.md$");
// Enough of a file to hold its front matter.
constexpr qint64 FRONT_MATTER_BYTES = 4096;

// Reduces a text to what NAME_PATTERN allows in a name part: "sh.600000" becomes "sh600000".
// Non-ASCII letters are dropped too, so the result can be empty.
QString letters_and_digits(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            out += c;
    }
    return out;
}

// Keeps a value on one line. A raw line break in a title could otherwise start a new key or even
// form the closing "---" line.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// Undoes quoted() in a single pass, so an escaped backslash followed by n comes back as those two
// characters and not as a line break. A value without surrounding quotes is returned as it is.
QString unquoted(const QString& value)
{
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    QString out;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash directly before the closing quote has nothing to escape and is kept
        // literally.
        if (c != u'\\' || i + 2 >= value.size()) {
            out += c;
            continue;
        }
        const QChar e = value.at(++i);
        if (e == u'n')
            out += u'\n';
        else if (e == u'r')
            out += u'\r';
        else if (e == u't')
            out += u'\t';
        else if (e == u'u' && i + 4 < value.size()) {
            out += QChar(value.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else
            out += e;
    }
    return out;
}

// With the offset always written: a local time alone would be ambiguous once the file
// is read elsewhere.
QString timestamp(const QDateTime& t)
{
    // 09:31 at UTC+8 is written as 2026-10-13T09:31:00+08:00; Qt::ISODate drops the milliseconds.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

}  // namespace

QString report_file_name(const AnalysisReport& report)
{
    // NAME_PATTERN needs at least one character in each part, so an empty code or kind gets a
    // fixed word; without it the saved file would never be listed or pruned.
    QString code = letters_and_digits(report.code);
    if (code.isEmpty())
        code = QStringLiteral("all");
    QString kind = letters_and_digits(report.kind);
    if (kind.isEmpty())
        kind = QStringLiteral("analysis");
    return report.started.toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-' + kind + u'-' + code +
           QStringLiteral(".md");
}

QByteArray report_text(const AnalysisReport& report)
{
    QString text = QStringLiteral("---\n");
    text += QStringLiteral("title: ") + quoted(report.title) + u'\n';
    text += QStringLiteral("kind: ") + quoted(report.kind) + u'\n';
    text += QStringLiteral("code: ") + quoted(report.code) + u'\n';
    text += QStringLiteral("model: ") + quoted(report.model) + u'\n';
    text += QStringLiteral("started: ") + timestamp(report.started) + u'\n';
    text += QStringLiteral("duration_s: ") + QString::number(report.duration_s) + u'\n';
    // Finished wins if both flags are set; with neither set the report counts as stopped.
    const QString status = report.finished     ? QStringLiteral("finished")
                           : report.incomplete ? QStringLiteral("incomplete")
                                               : QStringLiteral("stopped");
    text += QStringLiteral("status: ") + status + u'\n';
    text += QStringLiteral("---\n\n");
    text += report.body;
    if (!report.body.endsWith(u'\n'))
        text += u'\n';
    return text.toUtf8();
}

std::optional<AnalysisReport> parse_report(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    if (!text.startsWith(QLatin1String("---\n")))
        return std::nullopt;
    // The search starts at the line break ending the opening marker, so an empty block is found as
    // well: end is then 3 and the slice below has length 0.
    const qsizetype end = text.indexOf(QLatin1String("\n---\n"), 3);
    if (end < 0)
        return std::nullopt;
    AnalysisReport report;
    bool has_status = false;
    const QStringList lines = text.mid(4, end - 4 + 1).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Splits at the first ": " only, so a title may contain one itself. Lines without it and
        // unknown keys are ignored.
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon < 0)
            continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 2);
        if (key == u"title")
            report.title = unquoted(value);
        else if (key == u"kind")
            report.kind = unquoted(value);
        else if (key == u"code")
            report.code = unquoted(value);
        else if (key == u"model")
            report.model = unquoted(value);
        else if (key == u"started")
            report.started = QDateTime::fromString(value, Qt::ISODate);
        else if (key == u"duration_s")
            report.duration_s = value.toLongLong();
        else if (key == u"status") {
            has_status = value == u"finished" || value == u"stopped" || value == u"incomplete";
            report.finished = value == u"finished";
            report.incomplete = value == u"incomplete";
        }
    }
    // Status and start time are required; other fields may be missing and keep their defaults.
    if (!has_status || !report.started.isValid())
        return std::nullopt;
    // Skips the five characters of the closing marker, then the blank line report_text() puts
    // before the body and one final line break. A body "a" is stored as "a\n" and read back as
    // "a".
    QString body = text.mid(end + 5);
    if (body.startsWith(u'\n'))
        body.remove(0, 1);
    if (body.endsWith(u'\n'))
        body.chop(1);
    report.body = body;
    return report;
}

std::optional<AnalysisReport> read_report(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse_report(file.readAll());
}

QString write_report_copy(const QString& report_path, const QString& markdown, const QString& path)
{
    // The saved file is copied byte for byte, front matter included; the markdown text serves only
    // when that file is unnamed, cannot be opened or is empty.
    QByteArray bytes;
    if (!report_path.isEmpty()) {
        QFile report(report_path);
        if (report.open(QIODevice::ReadOnly))
            bytes = report.readAll();
    }
    if (bytes.isEmpty())
        bytes = markdown.toUtf8();
    if (bytes.isEmpty())
        return QStringLiteral("没有可保存的报告。");
    // Failures come back as text to show, and an empty string means the copy was written.
    // save_report() lets the exception through instead.
    try {
        write_file_atomically(path, bytes);
    } catch (const std::exception& e) {
        return error_text(e);
    }
    return {};
}

QString save_report(const QString& dir, const AnalysisReport& report)
{
    const QDir folder(dir);
    const QString name = report_file_name(report);
    QString path = folder.filePath(name);
    // A second report with the same second, kind and code gets "-2" in place of its ".md" ending,
    // the next "-3".
    for (int n = 2; QFile::exists(path); ++n)
        path = folder.filePath(name.chopped(3) + QStringLiteral("-%1.md").arg(n));
    // Comes before the pruning: if it throws, no older report has been removed.
    write_file_atomically(path, report_text(report), FolderAccess::Private);

    // File names start with the moment, then a count for reports of the same second, so
    // that order is the reports' age.
    const QRegularExpression pattern(NAME_PATTERN);
    QStringList names = folder.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const QString& n) { return !pattern.match(n).hasMatch(); }),
                names.end());
    // "-12" gives 12; a name without a count gives 0 and so sorts ahead of "-2".
    const auto count_of = [&pattern](const QString& n) { return pattern.match(n).captured(1).mid(1).toInt(); };
    // The first 15 characters are the date and time. Counts are compared as numbers because as
    // text "-10" would come before "-2".
    std::stable_sort(names.begin(), names.end(), [&count_of](const QString& a, const QString& b) {
        const int order = a.left(15).compare(b.left(15));
        return order != 0 ? order < 0 : count_of(a) < count_of(b);
    });
    // Oldest come first, so with two files too many indexes 0 and 1 go. The report just written is
    // counted, and a file that cannot be removed is passed over.
    for (qsizetype i = 0; i + MAX_REPORTS < names.size(); ++i)
        QFile::remove(folder.filePath(names.at(i)));
    return path;
}

QList<SavedReport> list_reports(const QString& dir)
{
    const QDir folder(dir);
    const QRegularExpression pattern(NAME_PATTERN);
    QList<SavedReport> out;
    const QStringList names = folder.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : names) {
        if (!pattern.match(name).hasMatch())
            continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Avoids loading whole bodies. A file whose closing marker lies beyond this many bytes is
        // left out of the list.
        QByteArray head = file.read(FRONT_MATTER_BYTES);
        const qsizetype end = head.indexOf("\n---\n");
        if (end < 0)
            continue;
        // Cutting after the marker leaves an empty body and drops any UTF-8 character the read
        // split at its end.
        head.truncate(end + 5);
        const std::optional<AnalysisReport> report = parse_report(head);
        if (!report)
            continue;
        out.append({file.fileName(), report->title, report->started, report->finished, report->incomplete, report->kind,
                    report->model});
    }
    // Newest first by the recorded moment, not by the local time in the name; equal moments keep
    // the reversed name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const SavedReport& a, const SavedReport& b) { return a.started > b.started; });
    return out;
}

QString report_kind_text(const QString& kind)
{
    if (kind == u"stock")
        return QStringLiteral("个股分析");
    if (kind == u"portfolio")
        return QStringLiteral("整仓总评");
    if (kind == u"pick")
        return QStringLiteral("选股建议");
    // An unknown kind is shown as stored.
    return kind;
}

QString report_entry_text(const SavedReport& report)
{
    QString text = report.title + u'\n' + report.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!report.finished)
        text += report.incomplete ? QStringLiteral("（不完整）") : QStringLiteral("（已停止）");
    return text;
}

QString report_entry_details(const SavedReport& report)
{
    const QString model = report.model.isEmpty() ? QStringLiteral("—") : report.model;
    // One arg() call with all four texts fills the places at once, so a "%1" inside a model name
    // stays as it is.
    return QStringLiteral("类型：%1\n模型：%2\n时间：%3\n状态：%4")
        .arg(report_kind_text(report.kind), model, report.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             report.finished     ? QStringLiteral("已完成")
             : report.incomplete ? QStringLiteral("不完整")
                                 : QStringLiteral("已停止"));
}

}  // namespace zorvane
