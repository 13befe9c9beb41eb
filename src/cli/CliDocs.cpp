// Manual pages and shell completion from the option table; see CliDocs.h.
#include "cli/CliDocs.h"

#include <cstring>
#include <vector>

#include "base/TextTools.h"
#include "cli/CliOptions.h"
#include "job/IniLines.h"

namespace {

// Text for a man(7) line: backslashes kept, every '-' a minus sign (so option
// names copy and paste as typed), and a leading '.' or '\'' kept from being read
// as a request.
std::string Roff(const std::string& Text)
{
    // A '\' becomes "\e", which roff prints as a backslash, and each '-' becomes "\-" so that
    // option names print as minus signs.
    std::string out;
    for (const char c : Text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // The test runs on the escaped text, so a leading '-' has already become "\-". Only a '.' or
    // '\'' at the start needs the zero-width "\&" in front.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// The .TH fields are the upper-cased name, section 1, an empty date, the footer with Version and
// the manual's title. Name is upper-cased by ASCII letters only.
std::string Header(const char* Name, const std::string& Version, const char* Summary)
{
    std::string upper = Name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // Name and Summary go through Roff too, so a '-' in "quorvia-batch" prints as a minus sign in
    // the title and the NAME line.
    return ".TH " + Roff(upper) + " 1 \"\" \"Quorvia " + Version + "\" \"User Commands\"\n" +
           // No hyphenation: option names and paths break only at blanks.
           ".nh\n.SH NAME\n" + Roff(Name) + " \\- " + Roff(Summary) + "\n";
}

// The settings file, its keys and where it lives: the same for both programs.
std::string SettingsSections(const char* Reader)
{
    // Both manual pages take this text, so the window's page and the batch page describe the same
    // keys in the same words.
    std::string page = ".SH SETTINGS\n";
    page += Roff(std::string("The ") + Reader +
                 " takes its values from the settings file settings.ini: a title line, an empty "
                 "line and one line \"Key = value\" per key. A missing file or key gives the "
                 "default.") +
            "\n";
    // Each key becomes a tagged paragraph. The key is quoted in the .B request so that a key
    // containing blanks stays one argument.
    for (const TSettingsKey& k : SettingsKeys) {
        page += ".TP\n.B \"" + Roff(k.Key) + "\"\n";
        // An empty default string prints as "empty" rather than as nothing inside the brackets.
        page += Roff(std::string(k.Meaning) + " (default: " + (*k.Default ? k.Default : "empty") +
                     ")") +
                "\n";
    }
    for (const TMoreOption& m : MoreOptions()) {
        // More options without a settings key (a null Key) exist only on the command line and are
        // left out of the settings list.
        if (!m.Key) continue;
        page += ".TP\n.B \"" + Roff(m.Key) + "\"\n";
        page +=
            Roff(std::string(m.Help) + " (default: " + (*m.Default ? m.Default : "empty") + ")") +
            "\n";
    }
    page += ".PP\n" +
            Roff(
                "$APP stands for the folder of the executable when the program runs from its "
                "build folder, and for $XDG_DATA_HOME/quorvia when it is installed.") +
            "\n";
    page += ".SH FILES\n";
    // "\(ti" is roff's tilde glyph. It is written as markup directly, because passing it through
    // Roff would escape its backslash.
    page += ".TP\n.I \\(ti/.config/quorvia/settings.ini\n" +
            Roff(
                "The settings of an installed program (under $XDG_CONFIG_HOME when set). A "
                "program that runs from a folder it can write to, outside /usr and /opt, keeps "
                "settings.ini beside its executable instead.") +
            "\n";
    page += ".TP\n.I \\(ti/.local/share/quorvia/example/\n" +
            Roff(
                "The example pictures and logo the defaults point to (under $XDG_DATA_HOME when "
                "set), copied from /usr/share/quorvia/example at the first start.") +
            "\n";
    page += ".SH ENVIRONMENT\n";
    page += ".TP\n.B XDG_CONFIG_HOME\n" +
            Roff("Where the settings folder quorvia is kept; default ~/.config.") + "\n";
    page += ".TP\n.B XDG_DATA_HOME\n" +
            Roff("Where the example folder quorvia/example is kept; default ~/.local/share.") +
            "\n";
    return page;
}

}  // namespace

std::string BatchManPage(const std::string& Version)
{
    // The sections follow the usual man page order: NAME from Header, then SYNOPSIS, DESCRIPTION,
    // OPTIONS, SETTINGS, FILES, ENVIRONMENT, EXIT STATUS, EXAMPLES and SEE ALSO.
    std::string page = Header("quorvia-batch", Version,
                              "bring every JPEG of a folder to one size and stamp a logo into it");
    page += ".SH SYNOPSIS\n.B quorvia\\-batch\n[\\fIOPTION\\fR]...\n";
    page += ".SH DESCRIPTION\n" +
            Roff(
                "For every file of the source folder whose name ends in .jpg or .jpeg (any case), "
                "quorvia-batch reads the picture, brings it to the target size, stamps the logo "
                "into the chosen corner (leaving pixels of the colour key transparent, at the "
                "chosen translucency) and writes it as a JPEG file at the chosen quality into "
                "the destination folder, under its own name in lower case. Source pictures are "
                "never changed.") +
            "\n.PP\n" +
            Roff(
                "Each option replaces one value of the settings file. Standard output carries "
                "the progress lines, one per step; each error goes to standard error. On a "
                "terminal a one-line indicator on standard error shows the pictures done, the "
                "rate and the time left. No colour is used.") +
            "\n";
    page += ".SH OPTIONS\n";
    for (const TOption& o : OptionTable()) {
        page += ".TP\n";
        // The short name comes first, then the long name in bold and the argument in italics. Each
        // font switch is closed by "\fR" so that the next text is roman again.
        if (o.Short) page += "\\fB" + Roff(o.Short) + "\\fR, ";
        page += "\\fB" + Roff(o.Name) + "\\fR";
        if (o.Arg) page += " \\fI" + Roff(o.Arg) + "\\fR";
        page += "\n" + Roff(o.Accepts);
        // Word lists are spelled out, so --aspect gives "width, height, none or fit". Number lists
        // such as --alpha's are not, since their Accepts text already states the range.
        if (o.Values && !NumberWords(o)) page += ": " + Roff(Alternatives(ValueWords(o)));
        page += ".\n";
    }
    page += SettingsSections("command line");
    page += ".SH EXIT STATUS\n";
    // Each row pairs an exit code with its meaning and becomes one tagged paragraph below.
    const char* const statuses[][2] = {
        {"0", "The run finished and every picture was saved."},
        {"1", "The run finished, but at least one picture was skipped."},
        {"2",
         "The run stopped: a check failed (size, colour key, folders, logo not found), the "
         "logo could not be loaded, there were no pictures, or the destination folder could "
         "not be made."},
        {"64", "A bad option; the message names it, the value given and what it takes."},
        {"130, 143",
         "Stopped by Ctrl-C or SIGTERM at the picture in hand, which is dropped unsaved while it "
         "is decoded."},
    };
    // The code is written raw after .B, not through Roff, because the codes hold no '-' or
    // backslash.
    for (const auto& s : statuses)
        page += ".TP\n.B " + std::string(s[0]) + "\n" + Roff(s[1]) + "\n";
    page += ".SH EXAMPLES\n" +
            Roff(
                "Shrink a card's pictures to 1024 pixels wide, logo bottom right at 50 % with the "
                "colour key, quality 85:") +
            "\n";
    // .nf and .fi keep the example's line breaks, and .RS 4 indents it. The C text " \\e" becomes
    // roff's "\e", so each line ends in a shell continuation backslash.
    page += ".PP\n.nf\n.RS 4\n" +
            Roff("quorvia-batch --source /media/card/DCIM --dest ~/web/photos --logo ~/logo.bmp") +
            " \\e\n" +
            Roff("    --key 206,231,255 --width 1024 --aspect width --corner bottom-right") +
            " \\e\n" + Roff("    --alpha 50 --quality 85") + "\n.RE\n.fi\n";
    // Each page points to the other in its SEE ALSO section.
    page += ".SH SEE ALSO\n.BR quorvia (1)\n";
    return page;
}

std::string WindowManPage(const std::string& Version)
{
    std::string page =
        Header("quorvia", Version, "the window of Quorvia, the batch picture resizer");
    // The window's page lists no options of its own, since the window takes only the toolkit's
    // options.
    page += ".SH SYNOPSIS\n.B quorvia\n[\\fIQt\\-OPTION\\fR]...\n";
    page += ".SH DESCRIPTION\n" +
            Roff(
                "quorvia opens a window with the values of a batch: source and destination "
                "folders, target size and aspect rule, logo, corner, colour key, translucency and "
                "JPEG quality. \"Go!\" (Alt+G) runs the batch, which brings every JPEG picture of "
                "the source folder to the target size, stamps the logo and writes the pictures "
                "into the destination folder, reporting every step in the progress pane and every "
                "error in the error pane below it.") +
            "\n.PP\n" +
            Roff(
                "The window reads its settings file when it starts and writes it back when it "
                "closes. It takes the standard options of Qt applications, such as -platform.") +
            "\n";
    page += SettingsSections("window");
    page += ".SH SEE ALSO\n.BR quorvia\\-batch (1)\n";
    return page;
}

// Options are sorted into four groups by their argument: fixed value words, DIR, FILE, and any
// other value. names collects every long and short name for completing the options themselves.
std::string BashCompletion()
{
    std::string names, freeValues, folders, files, words;
    for (const TOption& o : OptionTable()) {
        names += std::string(names.empty() ? "" : " ") + o.Name +
                 (o.Short ? std::string(" ") + o.Short : "");
        // Options without an argument only add their names.
        if (!o.Arg) continue;
        if (o.Values) {
            std::string w;
            for (const std::string& v : ValueWords(o)) w += (w.empty() ? "" : " ") + v;
            // Each word option gets its own case branch. For --corner the branch offers "top-left
            // top-right bottom-left bottom-right center" filtered by the current word.
            words += std::string("        ") + o.Name + ") COMPREPLY=($(compgen -W \"" + w +
                     "\" -- \"$cur\")); return ;;\n";
        } else if (!std::strcmp(o.Arg, "DIR")) {
            // DIR options are joined with "|" into one case pattern, such as "--source|--dest".
            // The FILE and free-value groups below are joined the same way.
            folders += std::string(folders.empty() ? "" : "|") + o.Name;
        } else if (!std::strcmp(o.Arg, "FILE")) {
            files += std::string(files.empty() ? "" : "|") + o.Name;
        } else {
            freeValues += std::string(freeValues.empty() ? "" : "|") + o.Name;
        }
    }
    // The option is the word before the cursor, or the word two back when bash has split
    // "--opt=value" at '='. A cursor sitting on the '=' itself completes nothing.
    std::string script =
        "# bash completion for quorvia-batch, made from its option table.\n"
        "_quorvia_batch()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} option=\"\"\n"
        "    COMPREPLY=()\n"
        "    # \"--option value\", or \"--option=value\", which bash splits at the \"=\".\n"
        "    if (( COMP_CWORD >= 2 )) && [[ ${COMP_WORDS[COMP_CWORD-1]} == = ]]; then\n"
        "        option=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    elif (( COMP_CWORD >= 1 )) && [[ $cur != = ]]; then\n"
        "        option=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    fi\n"
        "    [[ $cur == = ]] && return\n"
        "    case $option in\n" +
        words;
    // A branch is written only when its group has options, so the case never gets an empty
    // pattern.
    if (!folders.empty())
        script += "        " + folders +
                  ")\n            compopt -o filenames 2>/dev/null\n"
                  "            local IFS=$'\\n'\n"
                  "            COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
    if (!files.empty())
        script += "        " + files +
                  ")\n            compopt -o filenames 2>/dev/null\n"
                  "            local IFS=$'\\n'\n"
                  "            COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    // Free values return with no reply, so nothing is offered for a number or key.
    if (!freeValues.empty()) script += "        " + freeValues + ") return ;;\n";
    // When the previous word is not a valued option, the fallback offers the option names.
    script +=
        "    esac\n"
        "    COMPREPLY=($(compgen -W \"" +
        names +
        "\" -- \"$cur\"))\n"
        "}\n"
        "complete -F _quorvia_batch quorvia-batch\n";
    return script;
}
