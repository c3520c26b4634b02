#include "text/memory_words.h"

#include <string>

#include "engine/number.h"

namespace krv {

namespace {

const char* kindText(bool es, NotAFile kind) {
  switch (kind) {
    case NotAFile::folder:
      return es ? "una carpeta" : "a folder";
    case NotAFile::symbolicLink:
      return es ? "un enlace simbólico" : "a symbolic link";
    case NotAFile::namedPipe:
      return es ? "una tubería con nombre (FIFO)" : "a named pipe (FIFO)";
    case NotAFile::socket:
      return es ? "un socket" : "a socket";
    case NotAFile::characterDevice:
      return es ? "un dispositivo de caracteres" : "a character device";
    case NotAFile::blockDevice:
      return es ? "un dispositivo de bloques" : "a block device";
    case NotAFile::other:
      break;
  }
  return es ? "algo que no es un archivo" : "not a regular file";
}

}  // namespace

std::string damageText(Language language, const MemoryDamage& d) {
  const bool es = language == Language::spanish;
  const std::string at = d.file + (es ? ", línea " : " line ") + std::to_string(d.line) + ": ";
  const std::string lines = std::to_string(kMemoryFileLines);
  switch (d.kind) {
    case MemoryDamage::Kind::empty:
      return d.file + (es ? " está vacío: no se leyó ninguna memoria fiscal."
                          : " is empty: no fiscal memory was read.");
    case MemoryDamage::Kind::ends:
      return at + (es ? "el archivo termina tras " : "the file ends after ") +
             std::to_string(d.line - 1) + (es ? " de " : " of ") + lines +
             (es ? " líneas." : " lines.");
    case MemoryDamage::Kind::notANumber:
      return at + (es ? "«" + d.shown + "» no es un número entero válido."
                      : notAnIntegerMessage(d.shown));
    case MemoryDamage::Kind::extraLine:
      return at + (es ? "«" + d.shown + "» sigue a las " + lines +
                            " líneas de la memoria fiscal y no se leyó."
                      : "'" + d.shown + "' comes after the " + lines +
                            " lines of the fiscal memory and was not read.");
    case MemoryDamage::Kind::outOfRange:
      return at + std::to_string(d.value) +
             (es ? " está fuera del rango de " : " is out of range for ") + d.slot + " (" +
             std::to_string(d.low) + (es ? " a " : " to ") + std::to_string(d.high) + ").";
    case MemoryDamage::Kind::totalsOutOfRange:
      return at + (es ? "los totales de " + d.slot + " salen del rango de 64 bits con signo."
                      : "the totals of " + d.slot + " leave the signed 64-bit range.");
    case MemoryDamage::Kind::tooLarge:
      return d.file + (es ? " es demasiado grande: " : " is too large: ") + std::to_string(d.size) +
             (es ? " bytes, y una memoria fiscal ocupa a lo sumo "
                 : " bytes, where a fiscal memory takes at most ") +
             std::to_string(kMaxMemoryFileBytes / 1024) +
             (es ? " KiB; no se leyó." : " KiB; nothing was read.");
    case MemoryDamage::Kind::unreadable:
      break;
  }
  // The store's reason is the platform's own words.
  return es ? "No se pudo leer " + d.file + ": " + d.reason : d.reason;
}

std::string refusalText(Language language, const std::string& where, NotAFile kind) {
  const bool es = language == Language::spanish;
  // A link is refused rather than followed: a save replaces the name, so
  // the file it points to would silently stop being updated.
  if (kind == NotAFile::symbolicLink) {
    return where + (es ? " es un enlace simbólico; indique con --dir la carpeta que contiene el "
                         "archivo"
                       : " is a symbolic link; give the folder that holds the file with --dir");
  }
  return where + (es ? " es " : " is ") + kindText(es, kind) +
         (es ? ", no un archivo: la memoria fiscal solo se lee y se guarda en un archivo"
             : ", not a file: the fiscal memory is read from and saved to a regular file only");
}

std::string formText(Language language, const MemoryTextForm& form) {
  using Encoding = MemoryTextForm::Encoding;
  const bool es = language == Language::spanish;
  std::string out;
  auto add = [&out](const char* what) { out += (out.empty() ? "" : ", ") + std::string(what); };
  switch (form.encoding) {
    case Encoding::utf8WithBom:
      add(es ? "UTF-8 con BOM" : "UTF-8 with a byte order mark");
      break;
    case Encoding::utf16le:
      add("UTF-16 LE");
      break;
    case Encoding::utf16be:
      add("UTF-16 BE");
      break;
    case Encoding::ascii:
      break;
  }
  if (form.lfEnds) add(es ? "finales de línea LF" : "LF line ends");
  if (form.crEnds) add(es ? "finales de línea CR" : "CR line ends");
  if (form.blanks) add(es ? "espacios alrededor de los números" : "blanks around numbers");
  return out;
}

std::string saveNoteText(Language language, const SaveNote& note) {
  const bool es = language == Language::spanish;
  std::string out;
  if (!note.keptDamagedAs.empty()) {
    out = (es ? "se conservó el archivo dañado como " : "kept the damaged file as ") +
          note.keptDamagedAs;
  }
  if (note.rewrittenFrom) {
    if (!out.empty()) out += "; ";
    out += (es ? "se reescribió en ASCII con finales CR LF, como se guarda siempre (estaba en "
               : "rewrote it in ASCII with CR LF line ends, as every save writes it (it was ") +
           formText(language, *note.rewrittenFrom) + ")";
  }
  return out;
}

}  // namespace krv
