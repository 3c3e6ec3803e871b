// wexlo-script(1), written from the verb table so that the page lists every
// verb the tool takes.

#include "helper/tools/WexloScriptVerbs.hpp"

#include "helper/Scripting/ScriptCodes.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

namespace WexloHelper {

namespace {

// Text with roff's special characters made plain.
std::string roff(std::string_view text) {
    // Built character by character, so backslashes added as escapes are not escaped again. For
    // example, a-b becomes a\-b and a\b becomes a\eb.
    std::string escaped;
    for (const char c : text) {
        // A bare backslash would start a roff escape and swallow what follows it; \e prints the
        // backslash itself.
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            // A plain dash may be typeset as a hyphen, which breaks options copied from the page;
            // \- gives the minus sign that a shell expects.
            escaped += "\\-";
        } else {
            escaped.push_back(c);
        }
    }
    // A line that begins with a dot or an apostrophe is read by roff as a request and would vanish
    // from the page. The zero-width \& in front makes it text again. It is inserted after the
    // loop, or its own backslash would have become \e. Only the first character is looked at, so
    // callers pass text of a single line.
    if (!escaped.empty() && (escaped.front() == '.' || escaped.front() == '\'')) escaped.insert(0, "\\&");
    return escaped;
}

// One line per code: its letters and its name.
std::string codeLines(std::initializer_list<ScriptCode> codes) {
    // Each code becomes a tagged paragraph: .TP takes the next line, the letters in bold, as the
    // tag and the line after it as the body. A code without a name gets an empty body.
    std::string lines;
    for (const auto code : codes) {
        lines += ".TP\n.B " + scriptCodeText(code) + "\n" + std::string(scriptCodeName(code).value_or("")) + "\n";
    }
    return lines;
}

} // namespace

// Joins hand-written text with parts generated from the verb table and the code constants. The
// forms device, set, devices, snapshots, batteries, alerts, set-alert, app, set-app and count are
// written by hand here, because the tool parses them itself and the table loop does not produce
// them. A change to one of those forms in the tool needs the same change in this text.
std::string wexloScriptManPage() {
    // Inside the raw literals the backslashes are roff's own and dashes are escaped by hand; only
    // text inserted between the literals goes through roff(). The literal is closed and reopened
    // to splice in the switch's location, so a renamed setting reaches the page without an edit
    // here.
    std::string page = R"(.TH WEXLO-SCRIPT 1 "" "Wexlo" "User Commands"
.SH NAME
wexlo\-script \- script the Wexlo helper's devices and commands
.SH SYNOPSIS
.B wexlo\-script
[\fB\-\-bus\fR \fIADDRESS\fR] [\fB\-\-timeout\fR \fISECONDS\fR] [\fB\-\-json\fR] \fIVERB\fR [\fIARGUMENTS\fR]
.SH DESCRIPTION
.B wexlo\-script
calls the helper's scripting interface on the session bus. Scripting is off
until you turn it on at
)" + roff(WexloScriptingAccessDelegate::switchLocation()) + R"(;
every call is refused while it is off (the switch counts from the next call).
Whatever the tool prints from the helper (device names come from Bluetooth)
has its control characters written as \fB\\x\fR\fINN\fR.
.SH OPTIONS
.TP
.BR \-\-help ", " \-h
Prints the verbs and where scripting is turned on.
.TP
.BI \-\-bus " ADDRESS"
The bus to call instead of the session bus.
.TP
.BI \-\-timeout " SECONDS"
How long to wait for an answer (default 150, past an accessory's 30\-second connection).
.TP
.B \-\-json
Prints values as JSON, with four\-character codes as their letters and null for a missing value.
.SH TERMS
.TP
.I REF
A device: its identifier, its Bluetooth address (\fB00:11:22:33:44:55\fR), its name, or a part of
its name that only one device has (case and accents ignored).
.TP
.I M
A listening mode: \fBnormal\fR (or \fBoff\fR), \fBnoise cancellation\fR (or \fBanc\fR), \fBtransparency\fR,
\fBadaptive\fR; or a spatial\-audio mode: \fBoff\fR, \fBfixed\fR, \fBhead tracked\fR. The four\-character
codes (\fBlmnc\fR and the others) are accepted too.
.TP
.B done
The command has handed its work on. It does \fInot\fR say that the work succeeded: the action
may still fail afterwards, and cancelling a connection answers done when none was pending.
Scripts must not rely on it as an outcome.
.TP
.B done \fR(battery alerts)
The battery\-alert commands answer done once the rule is stored or the settings are asked to
open, whatever the alert machinery or the settings window do afterwards.
.TP
.B record
The operation's result: its \fBoutcome\fR (\fBapplied\fR, \fBrejected\fR, \fBfailed\fR or
\fBcancelled\fR), the \fBtarget\fR device's identifier, a \fBreason\fR, and the device's state
after it (\fBconnected\fR, \fBlistening mode\fR), each when known. A rejected, failed or
cancelled operation is a record, not an error.
.SH COMMANDS
.TP
.BI device " REF " [ PROPERTY ]
Prints the device's properties, or the one named.
.TP
.BI set " REF " pinned|favorite " true|false"
Pins the device, or makes it the favorite.
.TP
.B devices \fR[\fB\-\-live\fR]
Lists every device Wexlo knows, or only the live ones: identifier and name, sorted by name.
.TP
.B snapshots
Prints every live device with all its properties, its batteries and its battery alerts in one
answer. The helper reads each value in turn while devices keep changing, so one snapshot may mix
two moments of a device.
.TP
.BI batteries " REF"
Lists the device's batteries: position, level (percent), charging state, low, the charge and
battery times remaining (seconds, \-1 when unknown), unreliable, and the object's reference.
Buds at the same level and charge state are one \fBcombined buds\fR battery.
.TP
.BI alerts " REF"
Lists the device's battery alerts: kind, position, threshold (percent), enabled, and the
object's reference.
.TP
.BI set\-alert " REF N " threshold|enabled " VALUE"
Changes the alert at index \fIN\fR (from 0) of the device's alert list: its threshold in percent
(clamped to 0 to 100) or whether it is on (\fBtrue\fR or \fBfalse\fR). Batteries and alerts are
named by their index at the time of the call: when the device's lists change between two calls,
the same index may name another object.
.TP
.B app
Prints the current output and input devices, the nearest and the favorite headset (as
identifiers, when there is one), whether the audio input lock is on, whether desktop widgets
float, and the Spatial Audio mode.
.TP
.BI set\-app " spatial\-audio\-mode M"
Sets Spatial Audio on the current output route's device. A mode the helper cannot read is
ignored without an error (status 0); the change itself runs after the answer and may still fail.
.TP
.B count devices|batteries|alerts \fR[\fBof\fR \fIREF\fR...]
Counts every known device, or all their batteries or battery alerts, or those of the devices
named. The helper takes the class as \fBeach\fR (\fBWXdv\fR, \fBWXbt\fR or \fBWXba\fR, as an
unsigned number or its four letters) and the objects as the direct parameter only: a device
reference, a battery or alert reference (\fB{"device", "key", "index"}\fR, key \fBbatteries\fR or
\fBbatteryAlerts\fR), or a list of them; its interface carries no other object specifiers.
)";
    // Continues the COMMANDS section opened in the text above, so this loop has to come before the
    // next .SH heading.
    for (const auto& verb : wexloScriptVerbs()) {
        // The synopsis is the bold tag and the summary starts the body line, which is why roff()
        // must guard its first character. An answer of record is worded as a record; another
        // answer is printed as it stands, giving for instance Answers done.
        page += ".TP\n.B " + roff(wexloScriptVerbSynopsis(verb)) + "\n" + roff(verb.summary) + " Answers " +
                (verb.answer == "record" ? std::string("a record") : std::string(verb.answer)) + ".\n";
        // .RS and .RE indent an option's entry below its verb; without .RE the following verbs
        // would move further and further to the right.
        for (const auto& option : verb.options) {
            // .BI sets its arguments alternately in bold and italic and joins them without a
            // space. The quotes keep the leading blank inside the second argument, so --device
            // with the value REF prints with a gap between the two.
            page += ".RS\n.TP\n.BI " + roff(option.flag) + " \" " + roff(option.valueName) + "\"\n" +
                    roff(option.summary) + ".\n.RE\n";
        }
    }
    using namespace ScriptCodes;
    // An ordinary literal, unlike the raw ones around it, so each roff backslash is written twice.
    page += ".SH CODES\nValues travel as four\\-character codes; \\fB\\-\\-json\\fR prints them, and arguments accept them.\n";
    // The lists follow the groups of constants: listening modes, spatial modes, outcomes, battery
    // positions, charge states and alert kinds. A code added to ScriptCodes appears on the page
    // only when it is also named here. The class codes for count are described with that command
    // instead.
    page += codeLines({listeningNormal, listeningNoiseCancellation, listeningTransparency, listeningAdaptive});
    page += codeLines({spatialOff, spatialFixed, spatialHeadTracked});
    page += codeLines({outcomeApplied, outcomeRejected, outcomeFailed, outcomeCancelled});
    page += codeLines({positionMain, positionCombinedBuds, positionLeftBud, positionRightBud, positionChargingCase});
    page += codeLines({chargeDischarging, chargeCharging, chargePowerAdapter, chargeSmartChargingEngaged});
    page += codeLines({alertLowBattery, alertCharged});
    // The statuses repeat the exit constants of the tool by hand, so both have to change together.
    // The tests look for an entry for each of the seven.
    page += R"(.SH OUTPUT
A record prints as lines: \fBoutcome:\fR, then \fBtarget:\fR, \fBreason:\fR, \fBconnected:\fR and
\fBlistening mode:\fR when present. Done prints \fBdone\fR.
.SH EXIT STATUS
.TP
.B 0
Done, or the record's outcome is applied.
.TP
.B 1
The record's outcome is rejected, failed or cancelled.
.TP
.B 2
The helper refused the arguments or the device (script error 6).
.TP
.B 3
The helper refused the command for the current audio route or setting (script error 9).
.TP
.B 4
Scripting is turned off (error \-10001): turn it on at
)" + roff(WexloScriptingAccessDelegate::switchLocation()) + R"(.
.TP
.B 64
The command line is not one of the forms above.
.TP
.B 69
The helper cannot be reached.
.SH FILES
.I share/dbus\-1/interfaces/*.WexloHelper.Scripting1.xml
describes the interface the tool calls.
)";
    return page;
}

} // namespace WexloHelper
