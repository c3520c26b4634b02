#include "text/memory_words.h"

#include <string>

namespace krv {

namespace {

std::string kindTextEs(NotAFile kind) {
  switch (kind) {
    case NotAFile::folder:
      return "una carpeta";
    case NotAFile::symbolicLink:
      return "un enlace simbólico";
    case NotAFile::namedPipe:
      return "una tubería con nombre (FIFO)";
    case NotAFile::socket:
      return "un socket";
    case NotAFile::characterDevice:
      return "un dispositivo de caracteres";
    case NotAFile::blockDevice:
      return "un dispositivo de bloques";
    case NotAFile::other:
      break;
  }
  return "algo que no es un archivo";
}

std::string formTextEs(const MemoryTextForm& form) {
  using Encoding = MemoryTextForm::Encoding;
  std::string out;
  auto add = [&out](const char* what) { out += (out.empty() ? "" : ", ") + std::string(what); };
  switch (form.encoding) {
    case Encoding::utf8WithBom:
      add("UTF-8 con BOM");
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
  if (form.lfEnds) add("finales de línea LF");
  if (form.crEnds) add("finales de línea CR");
  if (form.blanks) add("espacios alrededor de los números");
  return out;
}

}  // namespace

std::string damageTextEs(const MemoryDamage& d) {
  const std::string at = d.file + ", línea " + std::to_string(d.line) + ": ";
  switch (d.kind) {
    case MemoryDamage::Kind::empty:
      return d.file + " está vacío: no se leyó ninguna memoria fiscal.";
    case MemoryDamage::Kind::ends:
      return at + "el archivo termina tras " + std::to_string(d.line - 1) + " de 68 líneas.";
    case MemoryDamage::Kind::notANumber:
      return at + "«" + d.shown + "» no es un número entero válido.";
    case MemoryDamage::Kind::outOfRange:
      return at + std::to_string(d.value) + " está fuera del rango de " + d.slot + " (" +
             std::to_string(d.low) + " a " + std::to_string(d.high) + ").";
    case MemoryDamage::Kind::totalsOutOfRange:
      return at + "los totales de " + d.slot + " salen del rango de 64 bits con signo.";
    case MemoryDamage::Kind::extraLine:
      return at + "«" + d.shown + "» sigue a las 68 líneas de la memoria fiscal y no se leyó.";
    case MemoryDamage::Kind::tooLarge:
      return d.file + " es demasiado grande: " + std::to_string(d.size) +
             " bytes, y una memoria fiscal ocupa a lo sumo " +
             std::to_string(kMaxMemoryFileBytes / 1024) + " KiB; no se leyó.";
    case MemoryDamage::Kind::unreadable:
      break;
  }
  return "No se pudo leer " + d.file + ": " + d.reason;
}

std::string refusalTextEs(const std::string& where, NotAFile kind) {
  if (kind == NotAFile::symbolicLink) {
    return where + " es un enlace simbólico; indique con --dir la carpeta que contiene el archivo";
  }
  return where + " es " + kindTextEs(kind) +
         ", no un archivo: la memoria fiscal solo se lee y se guarda en un archivo";
}

std::string saveNoteTextEs(const SaveNote& note) {
  std::string out;
  if (!note.keptDamagedAs.empty()) out = "se conservó el archivo dañado como " + note.keptDamagedAs;
  if (note.rewrittenFrom) {
    if (!out.empty()) out += "; ";
    out += "se reescribió en ASCII con finales CR LF, como se guarda siempre (estaba en " +
           formTextEs(*note.rewrittenFrom) + ")";
  }
  return out;
}

}  // namespace krv
