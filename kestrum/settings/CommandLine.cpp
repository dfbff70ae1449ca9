// Parsing the command line with CLI11 and layering the settings (defaults, file, flags).
#include "kestrum/settings/CommandLine.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <functional>
#include <iostream>
#include <list>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/system/Files.h"
#include "platform/text/CodePage.h"

namespace kestrum {

namespace {

// The exit status of an error in the arguments, the settings file or a flag's value. It stays
// apart from 1, which the commands' help texts give to a result such as "some differ" or
// "refused", so a script can tell the two apart.
constexpr int kUsageError = 2;

// A relative path counts from the folder the program was started in. The normalising works on the
// text alone: started in /srv/work, "a/../b.db" becomes /srv/work/b.db without a look at the disk,
// so the file need not exist and symbolic links are not resolved.
std::filesystem::path Absolute(const std::string& text) {
    return std::filesystem::absolute(system::PathFromUtf8(text)).lexically_normal();
}

// Takes the whole text as a decimal number or throws; the loop over the overrides in
// ParseCommandLine catches that and puts the flag's name before the message. Ranges are left to
// the Check functions that the flags call on the result.
int64_t ParseInteger(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so "80a" parses as 80 with end at
    // the "a"; comparing end with the end of the text refuses it. A leading space or plus sign and
    // a number beyond 64 bits are refused too.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw std::invalid_argument(FormatMessage(_("expected an integer, got \"{1}\""), {text}));
    }
    return value;
}

// A colour 0x00BBGGRR as the settings write it, "#RRGGBB".
std::string WebColour(int32_t colour) {
    // Room for "#", six digits and the closing zero. The masks keep each part to two digits, so
    // the text cannot be cut short.
    char text[8];
    // Red lies in the lowest byte, so the bytes are written from the lowest up: 0x00336699 gives
    // "#996633".
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

// The text of `message` after `prefix`, when it starts so.
std::optional<std::string_view> After(std::string_view message, std::string_view prefix) {
    // Nothing means that the prefix is not there, while an empty rest is still a value; callers
    // test the optional, not the text. The view points into the message's own characters.
    if (!message.starts_with(prefix)) return std::nullopt;
    return message.substr(prefix.size());
}

// The text of `message` before `suffix`, when it ends so.
std::optional<std::string_view> Before(std::string_view message, std::string_view suffix) {
    if (!message.ends_with(suffix)) return std::nullopt;
    return message.substr(0, message.size() - suffix.size());
}

// A sentence of CLI11's, in the user's language. CLI11 writes its sentences in English, each
// error class in its own form; the forms the host's command line can meet are told again
// with the values taken out of CLI11's sentence, and any other stands after a general one.
std::string CommandLineError(const CLI::Error& error) {
    // The parts cut out below are views into the error's own text, so they hold while the error
    // lives; each is formatted before the function returns.
    const std::string_view message = error.what();
    // Cuts at the first place the separator stands, so later ones stay in the second part:
    // "--format: a: b" split at ": " gives "--format" and "a: b".
    const auto split = [&](std::string_view separator)
        -> std::optional<std::pair<std::string_view, std::string_view>> {
        const size_t at = message.find(separator);
        if (at == std::string_view::npos) return std::nullopt;
        return std::pair(message.substr(0, at), message.substr(at + separator.size()));
    };
    // The class of the error picks the forms to try, and the wording then has to match as well. A
    // sentence that fits none of the forms in its block falls through to the general message at
    // the end, so a CLI11 release with other wording costs the translation but not the message.
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        if (auto args = After(message, "The following argument was not expected: "))
            return FormatMessage(_("the argument {1} was not expected"), {*args});
        if (auto args = After(message, "The following arguments were not expected: "))
            return FormatMessage(_("the arguments {1} were not expected"), {*args});
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (auto name = Before(message, " is required"))
            return FormatMessage(_("{1} is required"), {*name});
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        if (auto names = split(" excludes "))
            return FormatMessage(_("{1} and {2} exclude each other"),
                                 {names->first, names->second});
    }
    // Of the mismatches, just the form "NAME: ... missing" is told as a flag without its value.
    // Others, such as too many values, end differently and go to the general message.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        if (auto name = split(": "); name && name->second.ends_with(" missing"))
            return FormatMessage(_("{1} needs a value"), {name->first});
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error)) {
        if (auto rest = After(message, "Could not convert: ")) {
            // The rest reads "NAME = VALUE". The first " = " ends the name, so a value that holds
            // one itself stays whole; the 3 added below is the separator's length.
            const size_t equals = rest->find(" = ");
            if (equals != std::string_view::npos) {
                return FormatMessage(_("{1}: \"{2}\" is not a value of the right kind"),
                                     {rest->substr(0, equals), rest->substr(equals + 3)});
            }
        }
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        if (auto name = split(": ")) {
            // IsMember's sentence: "VALUE not in {A,B}".
            const size_t notIn = name->second.find(" not in {");
            // The closing brace is asked for as well, because the last character is cut off unseen
            // below.
            if (notIn != std::string_view::npos && name->second.ends_with("}")) {
                const std::string_view value = name->second.substr(0, notIn);
                // 9 is the length of " not in {". In "xml not in {table,json}" that text starts at
                // 3, so the names start at 12 as "table,json}", and dropping the last character
                // leaves "table,json".
                const std::string_view names = name->second.substr(notIn + 9);
                return FormatMessage(_("{1}: \"{2}\" is none of {3}"),
                                     {name->first, value, names.substr(0, names.size() - 1)});
            }
            // Range's sentence: "Value VALUE not in range MIN to MAX", whose bounds are a
            // double's (PositiveNumber's maximum has 300 digits).
            if (auto value = After(name->second, "Value ")) {
                const size_t notInRange = value->find(" not in range ");
                if (notInRange != std::string_view::npos) {
                    return FormatMessage(_("{1}: \"{2}\" is not a number in its range"),
                                         {name->first, value->substr(0, notInRange)});
                }
            }
            // Reached by a validator whose sentence has neither form above; its reason is passed
            // on in CLI11's own words behind the translated start.
            return FormatMessage(_("{1}: the value is refused: {2}"), {name->first, name->second});
        }
    }
    // The last resort for other error classes and unmatched wording: CLI11's sentence stands whole
    // after the translated start.
    return FormatMessage(_("the command line is wrong: {1}"), {message});
}

// A flag given on the command line, and how it changes the settings.
struct Override {
    // Null until the flag is declared. Its count after parsing, not the value's text, tells
    // whether the flag was given.
    CLI::Option* option;
    // CLI11 writes the flag's text here while parsing, so this string must keep its address from
    // the declaration until then.
    std::string value;
    // Turns the text into a setting once the settings file has been read. It may throw for a bad
    // value; ParseCommandLine reports that with the flag's name and gives status 2.
    std::function<void(const std::string&, Settings&)> apply;
};

}  // namespace

// Works in three steps: declares the flags and commands, lets CLI11 parse the arguments into local
// strings and the invocation, then builds the settings from the defaults, the file and the flags
// in that order, each layer written over the one before. Flags cannot be applied while parsing,
// because the file, whose path may itself come from a flag, would then overwrite them.
ParseResult ParseCommandLine(int argc, const char* const* argv, const HostPaths& paths,
                             std::ostream& out, std::ostream& err) {
    CLI::App app("Kestrum host: the automation server and screen for the Pelmora modules.",
                 "kestrum-host");
    // An argument such as /tmp/names.csv is a path on every platform, never a Windows-style
    // option (CLI11 takes it for one on Windows unless told not to).
    app.allow_windows_style_options(false);
    // CLI11 handles this flag by throwing while it parses, as it does for --help; the catch around
    // the parse turns both into status 0 with the text on out.
    app.set_version_flag("--version", std::string("kestrum-host ") + KESTRUM_VERSION);
    // Used by app.exit for real errors, not for --help or --version. The text brings its own line
    // ends.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return FormatMessage(_("kestrum-host: {1}\nkestrum-host --help (or COMMAND --help) "
                               "describes the commands and their flags.\n"),
                             {CommandLineError(error)});
    });
    // Kept apart from the overrides: the path must be known before the settings file is read, and
    // they are applied after it.
    std::string configFile;
    app.add_option("--config", configFile,
                   "settings file (default: " + paths.SettingsFile().string() + ")")
        ->type_name("FILE");

    // Each flag's help ends with the value it has when neither the file nor the flag gives one.
    const Settings defaults = DefaultSettings(paths);
    const auto byDefault = [](const std::string& value) { return " (default: " + value + ")"; };
    std::list<Override> overrides;  // the options keep pointers to the values
    // Each declaration names its kind of value for --help (CLI11 would say TEXT for all).
    const auto flag = [&](const std::string& name, const std::string& help,
                          std::function<void(const std::string&, Settings&)> apply) {
        // The entry goes into the list first, so that the option declared next is bound to the
        // value at its final place. A list does not move its entries when it grows; a vector
        // would, and the options would write to freed memory.
        overrides.push_back({nullptr, std::string(), std::move(apply)});
        overrides.back().option = app.add_option(name, overrides.back().value, help);
        return overrides.back().option;
    };
    // An empty text is refused before it could be taken for a path. A connection string is stored
    // as given, because making it absolute would put the current folder in front of it.
    flag("--database", "SQLite file or PostgreSQL connection string" + byDefault(defaults.database),
         [](const std::string& v, Settings& s) {
             if (v.empty())
                 throw std::invalid_argument("expected a file path or a connection string");
             s.database = BackendOf(v) == Backend::Sqlite ? Absolute(v).string() : v;
         })
        ->type_name("FILE|CONNECTION");
    // The number flags are declared as text and read when they are applied, so a bad number is
    // reported by ParseInteger or the Check function rather than as a CLI11 conversion error.
    flag("--busy-timeout-ms",
         "how long a statement waits for another user's lock before it fails as busy" +
             byDefault(std::to_string(defaults.busyTimeoutMs)),
         [](const std::string& v, Settings& s) {
             s.busyTimeoutMs = CheckBusyTimeout(ParseInteger(v));
         })
        ->type_name("NUMBER");
    flag("--grace-ms",
         "PostgreSQL: how long a statement or a new connection may take beyond the busy timeout "
         "before the host gives up on a server that does not answer" +
             byDefault(std::to_string(defaults.graceMs)),
         [](const std::string& v, Settings& s) { s.graceMs = CheckGrace(ParseInteger(v)); })
        ->type_name("NUMBER");
    flag("--port",
         "port of the screen on 127.0.0.1 (0: any free port)" +
             byDefault(std::to_string(defaults.port)),
         [](const std::string& v, Settings& s) { s.port = CheckPort(ParseInteger(v)); })
        ->type_name("NUMBER");
    // A plain switch outside the overrides: it can turn the browser off but not on, and it is
    // applied after them, so it also wins over the settings file.
    bool noBrowser = false;
    app.add_flag("--no-browser", noBrowser,
                 "do not open the screen in the browser when starting on a desktop" +
                     byDefault("opens it on a desktop"));
    flag("--area-code", "host parameter AreaCode" + byDefault(defaults.areaCode),
         [](const std::string& v, Settings& s) { s.areaCode = CheckAreaCode(v); })
        ->type_name("TEXT");
    flag(
        "--color-1",
        "host parameter Color-1 (#RRGGBB): the focused row" + byDefault(WebColour(defaults.color1)),
        [](const std::string& v, Settings& s) { s.color1 = ParseColour(v); })
        ->type_name("#RRGGBB");
    flag("--color-2",
         "host parameter Color-2 (#RRGGBB): rows at odd positions" +
             byDefault(WebColour(defaults.color2)),
         [](const std::string& v, Settings& s) { s.color2 = ParseColour(v); })
        ->type_name("#RRGGBB");
    flag("--color-5",
         "host parameter Color-5 (#RRGGBB): the list's background" +
             byDefault(WebColour(defaults.color5)),
         [](const std::string& v, Settings& s) { s.color5 = ParseColour(v); })
        ->type_name("#RRGGBB");
    // An empty value has a meaning here: --rights "" counts as given and goes through CheckRights,
    // while leaving the flag out keeps the rights of the file or the defaults.
    flag("--rights",
         "the operator's right codes joined by && (empty: none); right 1 only while the database "
         "lets this login update p_qsgx" +
             byDefault(defaults.rights),
         [](const std::string& v, Settings& s) { s.rights = CheckRights(v); })
        ->type_name("CODES");
    // These two defaults follow where the program lies, so --help (and the manual page made
    // from it in the build tree) says where they are looked for rather than one tree's path.
    flag("--modules",
         "folder of the module libraries" +
             byDefault("lib/<multiarch>/kestrum/modules of the installation, or modules in the "
                       "build tree the program was built in"),
         [](const std::string& v, Settings& s) { s.modulesFolder = Absolute(v); })
        ->type_name("FOLDER");
    flag("--help-folder",
         "folder of the help topics" +
             byDefault("share/kestrum/help of the installation, or help in the build tree"),
         [](const std::string& v, Settings& s) { s.helpFolder = Absolute(v); })
        ->type_name("FOLDER");
    flag("--pinyin-dictionary",
         "rime pinyin dictionary (rime-data-pinyin-simp)" +
             byDefault(defaults.pinyinDictionary.string()),
         [](const std::string& v, Settings& s) { s.pinyinDictionary = Absolute(v); })
        ->type_name("FILE");
    flag("--wubi-dictionary",
         "rime wubi-86 dictionary (rime-data-wubi)" + byDefault(defaults.wubiDictionary.string()),
         [](const std::string& v, Settings& s) { s.wubiDictionary = Absolute(v); })
        ->type_name("FILE");

    // The options below write straight into its fields while parsing, so it has to stay in place
    // until then; it is moved out at the final return.
    Invocation invocation;
    // Not asked about after parsing, since Command::Serve is the invocation's initial value:
    // "kestrum-host" and "kestrum-host serve" give the same result.
    CLI::App* serve = app.add_subcommand("serve", "start the host (the default)");
    CLI::App* codes = app.add_subcommand("codes", "print each name with its pinyin and wubi codes");
    codes->add_option("names", invocation.names, "names, UTF-8")->required();
    CLI::App* initdb =
        app.add_subcommand("initdb", "create and seed the database if it is not there");

    // The dictionary keeper's tools (kestrum/tools/), on the settings' database.
    const std::string settingsNote =
        "\nThe settings flags of kestrum-host --help (--database, --config ...) apply too.";
    CLI::App* check = app.add_subcommand(
        "check", "compare the stored pinyin and wubi codes with the proposed ones");
    // Bound by reference, so it must live until the parse. It stays "table" unless the flag is
    // given, and after parsing just "json" changes the report format.
    std::string checkFormat = "table";
    check->add_option("--format", checkFormat, "table (the default) or json, for scripts")
        ->check(CLI::IsMember({"table", "json"}))
        ->type_name("FORMAT");
    check->footer("Exit status: 0 all agree, 1 some differ, 2 an error." + settingsNote);
    CLI::App* exportCsv = app.add_subcommand(
        "export", "write the relations, ordered by code, as CSV (UTF-8, RFC 4180)");
    // export, import and backup share tool.file. They cannot overwrite each other's value, since
    // one call takes at most one command. Not being required here, it stays empty when export is
    // to write to standard output.
    exportCsv
        ->add_option("file", invocation.tool.file,
                     "the CSV file to write (replaced whole); standard output without it")
        ->type_name("FILE");
    // The encodings of export and import by name, in any case.
    const auto encodingOption = [&invocation](CLI::App* command,
                                              const std::vector<std::string>& names,
                                              const std::string& help) {
        // An option with a function writes nothing when it is left out, so the encoding then stays
        // CsvEncoding::Detect, which export and import each read in their own way.
        command
            ->add_option_function<std::string>(
                "--encoding",
                [&invocation](std::string name) {
                    // Lowers A to Z alone, whatever the locale: "G" is 71, and 71 + 32 = 103 is
                    // "g", so "GB18030" matches the name below.
                    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
                    // A name other than these two counts as UTF-8. That holds because the check
                    // lets in just the listed names; an encoding added to a list needs its own
                    // case here.
                    invocation.tool.encoding = name == "gb18030"  ? CsvEncoding::Gb18030
                                               : name == "utf-16" ? CsvEncoding::Utf16
                                                                  : CsvEncoding::Utf8;
                },
                help)
            ->check(CLI::IsMember(names, CLI::ignore_case))
            ->type_name("ENCODING");
    };
    encodingOption(exportCsv, {"utf-8", "gb18030"},
                   "utf-8 (the default) or gb18030, the code page of Chinese Windows");
    exportCsv->add_flag("--no-bom", invocation.tool.noByteOrderMark,
                        "UTF-8 without the byte-order mark, for scripts");
    exportCsv->footer(
        "The header line is relationcode,relationname,spell,fivestrokes; lines end in CR LF.\n"
        "UTF-8 starts with a byte-order mark, without which a spreadsheet reads the file in\n"
        "the system's code page. A value that a spreadsheet would take for a formula (one\n"
        "starting with =, +, -, @, a tab or a carriage return) is written after a ' so that\n"
        "it shows as text; import reads it back as the stored value.\n"
        "Exit status: 0 done, 2 an error." +
        settingsNote);
    CLI::App* importCsv = app.add_subcommand(
        "import", "add and rewrite relations from such a CSV file, in one transaction");
    importCsv->add_option("file", invocation.tool.file, "the CSV file (- for standard input)")
        ->required()
        ->type_name("FILE");
    importCsv->add_flag("--dry-run", invocation.tool.dryRun,
                        "check the file and tell what would change, writing nothing");
    // The list has utf-16, which export's has not: export refuses that name as a value outside its
    // set.
    encodingOption(importCsv, {"utf-8", "utf-16", "gb18030"},
                   "without it UTF-8 (with or without its byte-order mark), UTF-16 with its "
                   "mark, otherwise GB18030 (which holds GBK)");
    // The transform rewrites the text to a count of bytes before it is converted to the number:
    // "2MiB" becomes 2097152. With false, KB means 1024 bytes just as KiB does. The empty
    // description keeps the validator's own wording out of the help.
    importCsv
        ->add_option("--max-size", invocation.tool.maxSize,
                     "refuse a larger file before reading it (default 64MiB; bytes, or with "
                     "KiB, MiB, GiB)")
        ->transform(CLI::AsSizeValue(false).description(""))
        ->type_name("SIZE");
    importCsv->footer(
        "The header line names the columns, in any order: relationcode, relationname, spell,\n"
        "fivestrokes, or the window's captions 亲属编码, 亲属名称, 拼音码, 五笔码.\n"
        "Every line is checked by the relation window's rules; one refused line or any\n"
        "failure writes nothing. Codes a spreadsheet turned into numbers (1 for 01) are\n"
        "refused, and so is a value starting with =, +, -, @, a tab or a carriage return,\n"
        "but for one that export wrote after a ', which stands for the stored value.\n"
        "Exit status: 0 imported (or would be), 1 lines refused, 2 an error." +
        settingsNote);
    CLI::App* backup = app.add_subcommand(
        "backup", "copy the SQLite database consistently, also while a screen is saving");
    backup->add_option("file", invocation.tool.file, "the copy to write")
        ->required()
        ->type_name("FILE");
    backup->add_flag("--force", invocation.tool.force, "replace the file when it exists");
    backup->footer("For PostgreSQL use the server's own pg_dump. Exit status: 0 done, 2 an error." +
                   settingsNote);

    // The dictionary's history (kestrum_history, written by the database's triggers).
    CLI::App* history = app.add_subcommand(
        "history", "list the recorded changes of the relations, or set the history up");
    history->add_option("code", invocation.tool.code, "one relation code's records only")
        ->type_name("CODE");
    history
        ->add_option("--since", invocation.tool.since,
                     "records from this time on: 2026-12-25, 2026-12-25T08:30 (local time, or "
                     "UTC with a final Z)")
        ->type_name("TIME");
    std::string historyFormat = "table";
    history->add_option("--format", historyFormat, "table (the default) or json, for scripts")
        ->check(CLI::IsMember({"table", "json"}))
        ->type_name("FORMAT");
    // Kept in a variable because --disable below has to name it as the option it excludes.
    CLI::Option* enable =
        history->add_flag("--enable", invocation.tool.enableHistory,
                          "set the history up for an existing p_qsgx (as the table's owner)");
    // Giving both switches, in either order, fails in the parser with the "excludes" sentence that
    // CommandLineError translates, so the history command is not started with both set.
    history
        ->add_flag("--disable", invocation.tool.disableHistory,
                   "remove the history's triggers; the records are kept")
        ->excludes(enable);
    history->footer(
        "Every added, changed and removed row of p_qsgx is recorded by the database itself,\n"
        "whoever changes it, with its values before and after, when, who and which program.\n"
        "Exit status: 0 done, 2 an error." +
        settingsNote);
    CLI::App* undoImport =
        app.add_subcommand("undo-import", "revert what one import changed, in one transaction");
    // The function fills the optional when a number is given; without one it stays empty, which
    // stands for the last import. 0 is refused by the check, so it cannot be used to mean "none".
    undoImport
        ->add_option_function<int64_t>(
            "id", [&invocation](int64_t id) { invocation.tool.importId = id; },
            "the import's number, as import named it (default: the last import)")
        ->check(CLI::PositiveNumber)
        ->type_name("ID");
    undoImport->footer(
        "Refused, writing nothing, when a row the import wrote was changed since.\n"
        "Exit status: 0 reverted, 1 refused, 2 an error." +
        settingsNote);

    CLI::App* modules = app.add_subcommand(
        "modules", "list the modules found, and every file of the folder that failed and why");
    modules->footer("Exit status: 0 at least one module loaded, 1 none.");

    // Lets a command pass on the flags it does not know to the main program, so "check --database
    // x.db" works like "--database x.db check". A new command has to join this list, or the
    // settings flags would be refused after its name.
    for (CLI::App* command :
         {serve, codes, initdb, check, exportCsv, importCsv, backup, modules, history, undoImport})
        command->fallthrough();
    // None or one: no command means serve, and the upper limit is what lets the commands share the
    // fields of invocation.tool.
    app.require_subcommand(0, 1);

    try {
        // Fills the bound strings and invocation fields. The settings flags are merely stored
        // here; their values are judged further down.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11's own codes (105, 106 ...) would clash with the tools' statuses: any error
        // of the command line is 2.
        const int code = app.exit(error, out, err);
        // --help and --version also arrive as exceptions, with code 0. In both cases there is no
        // invocation, and app.exit has already written the text.
        return {std::nullopt, code == 0 ? 0 : kUsageError};
    }
    // At most one of these commands was parsed, so the order of the tests does not matter; when
    // none was, Command::Serve stays.
    if (codes->parsed()) invocation.command = Command::Codes;
    if (initdb->parsed()) invocation.command = Command::InitDb;
    if (check->parsed()) invocation.command = Command::Check;
    if (checkFormat == "json") invocation.tool.format = ReportFormat::Json;
    if (exportCsv->parsed()) invocation.command = Command::Export;
    if (importCsv->parsed()) invocation.command = Command::Import;
    if (backup->parsed()) invocation.command = Command::Backup;
    if (modules->parsed()) invocation.command = Command::Modules;
    if (history->parsed()) invocation.command = Command::History;
    // Writes the same field as check's format above. It sets Json but does not reset to Table, so
    // the two lines do not disturb each other.
    if (historyFormat == "json") invocation.tool.format = ReportFormat::Json;
    if (undoImport->parsed()) invocation.command = Command::UndoImport;

    // The lowest layer. The file and then the flags are written over it, so a setting that neither
    // gives keeps its default.
    invocation.settings = DefaultSettings(paths);
    try {
        // A path given with --config is taken without looking whether the file is there, so the
        // loader has to deal with it. The file in the user's own folder is optional: when it does
        // not exist, settingsFile stays empty and nothing is loaded.
        if (!configFile.empty()) {
            invocation.settingsFile = Absolute(configFile);
        } else if (std::filesystem::exists(paths.SettingsFile())) {
            invocation.settingsFile = paths.SettingsFile();
        }
        if (!invocation.settingsFile.empty()) {
            LoadSettingsFile(invocation.settingsFile, invocation.settings);
            // Looks at the settings as the file left them, before the flags change them. A warning
            // goes to err and the start goes on, unlike a SettingsError, which ends it with status
            // 2.
            const std::string warning =
                SettingsFileWarning(invocation.settingsFile, invocation.settings);
            if (!warning.empty()) err << "kestrum-host: " << warning << '\n';
        }
    } catch (const SettingsError& error) {
        err << "kestrum-host: " << error.what() << '\n';
        return {std::nullopt, kUsageError};
    }
    for (const Override& override : overrides) {
        // Skipping by count rather than by empty text keeps a flag that was left out from wiping
        // the file's value, yet lets an empty value given on purpose through.
        if (override.option->count() == 0) continue;
        try {
            // Flags are applied in the order they were declared, and the first bad one ends the
            // call. For "--port 80a" the line reads: kestrum-host: --port: expected an integer,
            // got "80a".
            override.apply(override.value, invocation.settings);
        } catch (const std::exception& error) {
            err << "kestrum-host: " << override.option->get_name() << ": " << error.what() << '\n';
            return {std::nullopt, kUsageError};
        }
    }
    if (noBrowser) invocation.settings.openBrowser = false;
    // The list is empty for commands other than codes, so the loop then does nothing. One bad name
    // refuses the whole call before a code is printed.
    for (const std::string& name : invocation.names) {
        if (!plat::IsValidUtf8(name)) {
            err << _("kestrum-host: codes: a name is not UTF-8 text\n");
            return {std::nullopt, kUsageError};
        }
    }
    return {std::move(invocation), 0};
}

}  // namespace kestrum
