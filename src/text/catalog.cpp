/*
 * Puts session events and failures into Spanish or English words. consoleText() and windowText()
 * hand nearly everything to sentence(), which picks the wording by the kind of event and takes the
 * cause from why(), then reasonText(), then systemReason(). Two events are caught before that: the
 * host's port on a console, which has one fixed form, and the missing port in a window, which has
 * a box of its own. Lines meant for scripts read the same in both languages. No state is kept
 * between calls.
 */
#include "text/catalog.h"

#include <utility>

#include "platform/system_error_text.h"
#include "platform/user_language.h"
#include "text/memory_words.h"
#include "text/setup_words.h"

namespace krv {

namespace {

using What = SessionEvent::What;

// The system's reasons a user meets most, in Spanish; any other is the
// system's own text.
struct SpanishReason {
  std::errc code;
  // Points at a string literal, which lets the whole table be constexpr.
  const char* text;
};
// Lower-case fragments without a full stop, because the sentences put them after a colon or in
// parentheses. A new row should keep that form.
constexpr SpanishReason kSpanishReasons[] = {
    {std::errc::no_such_file_or_directory, "no existe el archivo o la carpeta"},
    {std::errc::permission_denied, "permiso denegado"},
    {std::errc::operation_not_permitted, "operación no permitida"},
    {std::errc::no_space_on_device, "no queda espacio en el dispositivo"},
    {std::errc::read_only_file_system, "el sistema de archivos es de sólo lectura"},
    {std::errc::is_a_directory, "es una carpeta"},
    {std::errc::not_a_directory, "no es una carpeta"},
    {std::errc::file_exists, "el archivo ya existe"},
    {std::errc::device_or_resource_busy, "el dispositivo está ocupado"},
    {std::errc::io_error, "error de entrada/salida"},
    {std::errc::filename_too_long, "el nombre es demasiado largo"},
    {std::errc::too_many_files_open, "demasiados archivos abiertos"},
    {std::errc::no_such_device, "no existe el dispositivo"},
    {std::errc::no_such_device_or_address, "no existe el dispositivo o la dirección"},
    {std::errc::inappropriate_io_control_operation, "no es un puerto serie"},
    {std::errc::address_in_use, "la dirección ya está en uso"},
    {std::errc::address_not_available, "la dirección no está disponible en este equipo"},
    {std::errc::connection_refused, "conexión rechazada"},
    {std::errc::connection_reset, "el otro extremo cerró la conexión"},
    {std::errc::timed_out, "se agotó el tiempo de espera"},
    {std::errc::broken_pipe, "el otro extremo ya no lee"},
};

std::string systemReason(Language language, const std::error_code& code) {
  if (language == Language::spanish) {
    for (const SpanishReason& r : kSpanishReasons) {
      // Comparing an error_code with an errc tests equivalence, not equal numbers, so a system's
      // own code matches the row its category maps it to. For example, a bind refused with
      // "address in use" gives "la dirección ya está en uso".
      if (code == r.code) return r.text;
    }
  }
  // Reached for English, and for Spanish when no row matches; the text is then in whatever words
  // the system gives.
  return systemErrorText(code);
}

const char* spanishVerb(Failure::Action action) {
  switch (action) {
    case Failure::Action::open:
      return "abrir";
    case Failure::Action::read:
      return "leer";
    case Failure::Action::create:
      return "crear";
    case Failure::Action::write:
      return "escribir";
    case Failure::Action::replace:
      return "reemplazar";
    case Failure::Action::none:
      break;
  }
  // `none` has no verb of its own and gets the general one, so that the sentence in reasonText()
  // still reads whole: "no se puede usar el archivo ...".
  return "usar";
}

bool spanish(Language language) {
  return language == Language::spanish;
}

const char* fileName(Language language, SessionEvent::File file) {
  if (spanish(language)) {
    // Both Spanish names are masculine, which the callers count on: they write the article "el"
    // before the name themselves.
    return file == SessionEvent::File::trace ? "archivo de trazas" : "archivo del journal";
  }
  return file == SessionEvent::File::trace ? "trace file" : "journal file";
}

std::string why(Language language, const SessionEvent& e) {
  // Gives an empty string when the event carries no failure, so callers can join it in without a
  // test; what follows their colon is then blank.
  return e.failure ? reasonText(language, *e.failure) : std::string();
}

// What the pair's set-up on Linux met. "No existe: " is the printer's own
// words for something missing, in both languages.
std::string pairNoteText(Language language, const PairNote& n) {
  const bool es = spanish(language);
  switch (n.kind) {
    case PairNote::Kind::missing:
      return "No existe: " + n.path;
    case PairNote::Kind::notALink:
      return n.path + (es ? " existe y no es un enlace" : " exists and is not a link");
    case PairNote::Kind::notStarted:
      // The code goes through the same table as any other system error, so a program that is not
      // there reads "no se pudo iniciar PATH: no existe el archivo o la carpeta".
      return (es ? "no se pudo iniciar " : "cannot start ") + n.path + ": " +
             systemReason(language, n.code);
    case PairNote::Kind::ended:
      return n.path + (es ? " terminó: " : " ended: ") + n.how;
    case PairNote::Kind::notMade:
      return n.path + (es ? " no creó " : " did not create ") + n.other;
    case PairNote::Kind::installed:
      return (es ? "socat instalado: " : "socat installed: ") + n.path;
    case PairNote::Kind::toInstall:
      // The line break matters: windowText() shows only the first line in its row, here what is
      // missing, and leaves the install command to the full text.
      return "No existe: " + n.path +
             (es ? "\nInstale el paquete Debian \"" : "\nInstall the Debian package \"") + n.other +
             "\": apt-get install " + n.other;
  }
  // The switch has no default, so a compiler that checks enum switches can point out a kind added
  // without words. A value outside the enum ends here.
  return {};
}

// "nothing can be saved: ..." for a folder that cannot be written (`on`,
// the lock's reason its failure) or a read-only file.
std::string nothingSaved(Language language, const SessionEvent& e) {
  if (spanish(language)) {
    // Only the folder case asks for the failure's reason; for a read-only file the path alone is
    // said, and a failure set on the event would not show.
    return "No se puede guardar nada: " +
           (e.on ? "no se puede escribir en la carpeta " + e.subject + " (" + why(language, e) + ")"
                 : e.subject + " es de solo lectura");
  }
  return "nothing can be saved: " +
         (e.on ? "the folder " + e.subject + " cannot be written (" + why(language, e) + ")"
               : e.subject + " is read-only");
}

// The words a console (`window` false) or a window says; `language`
// Spanish in a window.
std::string sentence(Language language, const SessionEvent& e, bool window) {
  const bool es = spanish(language);
  // `window` is tested before the language, so a window gets its own audience and the language
  // only chooses between the two console ones.
  const SetupAudience audience = window ? SetupAudience::window
                                 : es   ? SetupAudience::consoleSpanish
                                        : SetupAudience::consoleEnglish;
  // An event that names no step is worded as the pair's set-up.
  const SetupStep step = e.step.value_or(SetupStep::pair);
  // Cases that need an optional field test it and return an empty string when it is absent, so a
  // caller may get no words at all.
  switch (e.what) {
    case What::portOpen:
      return (es ? "Puerto abierto: " : "port open: ") + e.subject;
    case What::portBack:
      return (es ? "Puerto recuperado: " : "port back: ") + e.subject;
    case What::portLost:
      return (es ? "Puerto perdido: " : "port lost: ") + e.subject + " (" + why(language, e) + ")";
    // Only a console gets these words, as they name command-line options; windowText() answers
    // this event before it calls sentence().
    case What::noPort:
      return es ? "No se puede abrir el puerto " + e.subject + ": " + why(language, e) +
                      "; se reintenta hasta que aparezca (--create-pair crea el par en la "
                      "carpeta, --port nombra otro dispositivo)"
                : "cannot open the port " + e.subject + ": " + why(language, e) +
                      "; trying again until it appears (--create-pair makes the pair in the "
                      "folder, --port names another device)";
    case What::hostEndpoint:
      return (es ? "Esperando al host en " : "host endpoint: ") + e.subject;
    case What::hostConnected:
      return (es ? "Host conectado: " : "host connected: ") + e.subject;
    case What::hostDisconnected:
      return (es ? "Host desconectado: " : "host disconnected: ") + e.subject;
    case What::hostLost:
      return (es ? "Conexión del host perdida: " : "host lost: ") + e.subject + " (" +
             why(language, e) + ")";
    case What::listenRefused:
      // The system's refusal names the address; the grammar's says it.
      if (e.failure && e.failure->kind == Failure::Kind::system) {
        return (es ? "--listen: no se puede escuchar en " : "--listen: cannot listen on ") +
               e.subject + ": " + why(language, e);
      }
      return "--listen: " + why(language, e);
    case What::receiverError:
      return why(language, e);
    case What::hostPort:
      // Spanish without a language test, because consoleText() returns its own fixed line for this
      // event and only a window comes this far.
      return "Puerto del host: " + e.subject;
    case What::pairSetup:
      // The note alone decides the words; whether it is news or a failure is in `on`, which
      // SessionEvent::kind() reads.
      return e.pairNote ? pairNoteText(language, *e.pairNote) : std::string();
    case What::setupMissing:
      return setupMissingText(step, e.subject, audience);
    case What::setupStarted:
      return setupStartedText(step, e.subject, audience);
    case What::setupEnded:
      return e.outcome ? setupEndedText(step, e.subject, *e.outcome, audience) : std::string();
    case What::folderMoved:
      // The console says it as the program starts.
      return window ? "Se usa Documentos\\krvsim, no la del programa\n" + e.subject : std::string();
    case What::toolSaid:
      return e.failure ? why(language, e) : e.detail;
    case What::webAddress:
      // Read by scripts, as the control channel's address is.
      return "web: " + e.subject;
    case What::webRefused:
      return "--web: " + why(language, e);
    case What::pairEnded:
      return es ? "El par de puertos terminó (" + e.detail + "): se crea de nuevo"
                : "the port pair ended (" + e.detail + "): making it again";
    case What::folderRefused:
      return e.failure ? folderRefusalText(language, e.subject, *e.failure) : std::string();
    case What::fileRefused:
      return (es ? std::string("No se puede escribir el ") : std::string("cannot write the ")) +
             fileName(language, e.file) + " " + e.subject + ": " + why(language, e);
    case What::fileLost:
      return (es ? std::string("No se puede escribir el ") : std::string("cannot write the ")) +
             fileName(language, e.file) + " " + e.subject + ": " + why(language, e) +
             (es ? "; la impresora sigue sin él" : "; the printer goes on without it");
    case What::memoryRefused:
      return e.notAFile ? refusalText(language, e.subject, *e.notAFile) : std::string();
    case What::readOnly:
      return nothingSaved(language, e) +
             (es ? "; la impresora responde, pero no se guarda lo que haga"
                 : "; the printer answers, but what it does is not kept");
    case What::saveRefused:
      return nothingSaved(language, e);
    case What::saved: {
      const std::string note = saveNoteText(language, e.note);
      // The note goes in parentheses only when there is one, so a plain save reads "saved PATH"
      // and not "saved PATH ()".
      return (es ? "Memoria fiscal guardada en " : "saved ") + e.subject +
             (note.empty() ? std::string() : " (" + note + ")");
    }
    case What::saveFailed:
      // English has no lead-in: the reason is the whole message. For a file failure that is the
      // failure's `detail`, which reasonText() passes on as it stands.
      return (es ? "No se pudo guardar la memoria fiscal: " : "") + why(language, e);
    case What::storeFailed:
      return es ? "No se pudo guardar la memoria fiscal: " + why(language, e) +
                      "; se intenta de nuevo con el próximo cambio"
                : "cannot save the fiscal memory: " + why(language, e) +
                      "; trying again at the next change";
    case What::loadFailed:
      // Damage is looked at before the failure, so an event with both describes the damage and
      // leaves the failure unsaid.
      if (e.damage) {
        return es ? "Memoria fiscal dañada: " + damageText(language, *e.damage) +
                        " Se sigue con lo leído antes; el primer guardado conserva aparte el "
                        "archivo dañado."
                  : damageText(language, *e.damage);
      }
      return why(language, e);
    case What::controlAddress:
      // A script that started a window reads it from the console too.
      return controlLine(e.subject);
    case What::controlRefused:
      return "--control: " + why(language, e);
    case What::hostChecks:
      return (es ? "Chequeos del host: " : "host checks: ") + e.detail;
    case What::debugSwitched:
      // The same words in both languages, matching the commands as they are typed.
      return e.on ? "debug on" : "debug off";
    case What::unknownCommand:
      return es ? "Orden desconocida '" + e.subject + "': use save, debug on, debug off o quit"
                : "unknown command '" + e.subject + "': use save, debug on, debug off or quit";
  }
  return {};
}

}  // namespace

Language languageOfLocale(std::string_view name) {
  // Only the start of the name counts, and case matters: "es" and "es_AR.UTF-8" give Spanish,
  // while "en_US", "C" and an empty name give English.
  return name.starts_with("es") ? Language::spanish : Language::english;
}

Language consoleLanguage() {
  return languageOfLocale(userLanguageName());
}

std::optional<Language> languageNamed(std::string_view code) {
  // The whole code must match, unlike in languageOfLocale(): "es_AR" gives nullopt here. That lets
  // a caller tell a name it does not know from a choice of English.
  if (code == "es") return Language::spanish;
  if (code == "en") return Language::english;
  return std::nullopt;
}

std::string hostPortLine(std::string_view path) {
  return "host port: " + std::string(path);
}

std::string controlLine(std::string_view address) {
  return "control: " + std::string(address);
}

std::string consoleText(Language language, const SessionEvent& event) {
  // Scripts read it, whatever the console's language.
  if (event.what == What::hostPort) return hostPortLine(event.subject);
  return sentence(language, event, false);
}

WindowText windowText(const SessionEvent& event) {
  if (event.what == What::noPort) {
    // The designed box: the printer's instructions, which fit its own port
    // only (a port the user named is named back, as what to check), then
    // the device and why; the row keeps the device and why while the port
    // is retried.
    const std::string first = event.detail.empty()
                                  ? std::string(kNoPortWindow)
                                  : "Puerto " + event.detail + " no disponible: revise --port";
    std::string row = event.subject + ": " + why(Language::spanish, event);
    // The order is safe because a braced list is evaluated left to right: the text copies `row`
    // before `row` is moved from. With `detail` and `subject` both "COM7" and a missing device,
    // the text is "Puerto COM7 no disponible: revise --port", a line break, then "COM7: no existe
    // el dispositivo", and the row is that last part.
    return {first + "\n" + row, std::move(row)};
  }
  // Text without a line break goes into the row whole, since find() then returns npos and substr()
  // takes everything. For folderMoved the row keeps the notice and drops the path on the second
  // line.
  std::string text = sentence(Language::spanish, event, true);
  // The row has room for one line: the first, which says what happened.
  std::string row = text.substr(0, text.find('\n'));
  // `row` is a separate copy, so moving `text` leaves it whole.
  return {std::move(text), std::move(row)};
}

std::string windowWordsFor(const SessionEvent& event) {
  return windowText(event).text;
}

std::string reasonText(Language language, const Failure& failure) {
  const bool es = spanish(language);
  switch (failure.kind) {
    case Failure::Kind::system:
      return systemReason(language, failure.code);
    case Failure::Kind::file:
      // Spanish is built from the parts: action `open`, subject "a.dat" and a missing file give
      // "no se puede abrir el archivo «a.dat»: no existe el archivo o la carpeta". English uses
      // the ready-made `detail`, so whoever fills in a file failure must set the parts and
      // `detail` alike.
      return es ? "no se puede " + std::string(spanishVerb(failure.action)) + " el archivo «" +
                      failure.subject + "»: " + systemReason(language, failure.code)
                : failure.detail;
    case Failure::Kind::gone:
      return es ? "ya no está en su carpeta" : "it is no longer in its folder";
    case Failure::Kind::inUse:
      return (es ? "en uso por el proceso " : "in use by process ") + failure.detail;
    case Failure::Kind::isFolder:
      return es ? "es una carpeta" : "it is a folder";
    case Failure::Kind::hostClosed:
      return es ? "el host cerró la conexión" : "the host closed the connection";
    case Failure::Kind::notAFile:
      return refusalText(language, failure.subject, failure.notAFile);
    case Failure::Kind::said:
      return failure.detail;
  }
  // For a kind outside the enum, the failure's own text is the best there is.
  return failure.detail;
}

std::string folderRefusalText(Language language, std::string_view folder, const Failure& failure) {
  const bool es = spanish(language);
  // A folder in use gets a sentence of its own. With `detail` "4321" it reads "folder /srv/p is in
  // use by process 4321"; the general form below would say "cannot lock folder /srv/p: in use by
  // process 4321".
  if (failure.kind == Failure::Kind::inUse) {
    return (es ? "La carpeta " : "folder ") + std::string(folder) +
           (es ? " está en uso por el proceso " : " is in use by process ") + failure.detail;
  }
  return (es ? "No se puede bloquear la carpeta " : "cannot lock folder ") + std::string(folder) +
         ": " + reasonText(language, failure);
}

}  // namespace krv
