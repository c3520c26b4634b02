#include "text/window_words.h"

#include <cstdint>
#include <utility>

#include "engine/memory_rules.h"
#include "engine/state.h"
#include "journal/fiscal_tables.h"
#include "journal/format.h"
#include "link/protocol.h"

namespace krv {

namespace {

constexpr FaultChoice kFaultChoices[] = {
    {"faultDrop", "Sin respuesta...", "drop:", "Tramas sin respuesta (N, * = siempre):", "1"},
    {"faultDropEvery", "Sin respuesta cada N tramas...",
     "drop-every:", "Sin respuesta a una de cada N tramas:", "3"},
    {"faultChecksum", "Checksum erróneo...", "checksum:", "Tramas (N, * = siempre):", "1"},
    {"faultDelay", "Respuesta demorada...", "delay:", "Demora en ms[:tramas]:", "400"},
    {"faultSplit", "Respuesta cortada...",
     "split:", "Pausa entre las dos partes en ms[:tramas]:", "300"},
    {"faultError0", "ERROR 0 forzado...",
     "error0:", "Comando (un carácter o #código)[:tramas]; sin tramas, siempre:", "B:1"},
    {"faultBusy", "Impresora ocupada...",
     "busy:", "Palabra de estado (4 caracteres)[:tramas]:", "0800:1"},
};

constexpr WindowWord kWords[] = {
    {"save", "Guardar"},
    {"createPair", "Crear Puerto"},
    {"installPort", "Instalar Puerto"},
    {"debug", "debug"},
    {"copySelection", "Copiar selección"},
    {"copyJournal", "Copiar journal"},
    {"find", "Buscar..."},
    // The page cannot write a file where the user chooses: the browser
    // downloads it instead.
    {"downloadJournal", "Descargar journal"},
    {"saveJournal", "Guardar journal como..."},
    {"saveJournalTitle", "Guardar journal como"},
    {"textFiles", "Texto"},
    {"allFiles", "Todos los archivos"},
    {"fiscalMemory", "Memoria fiscal..."},
    {"faultMenu", "Fallas simuladas"},
    {"findPlaceholder", "Buscar en el journal"},
    {"findPrevious", "Anterior"},
    {"findPreviousHint", "Anterior (Mayús+F3)"},
    {"findNext", "Siguiente"},
    {"findNextHint", "Siguiente (F3)"},
    {"findClose", "Cerrar"},
    {"findCloseHint", "Cerrar (Esc)"},
    {"notFound", "No encontrado"},
    // The caption of every box and question both windows show.
    {"boxTitle", "Krv Sim PF"},
    {"memoryTitle", "Memoria fiscal"},
    {"memoryConcept", "Concepto"},
    {"memoryValue", "Valor"},
    {"follow", "Ir al final"},
    {"menu", "Menú"},
    {"accept", "Aceptar"},
    {"cancel", "Cancelar"},
    {"yes", "Sí"},
    {"no", "No"},
    {"close", "Cerrar"},
    {"copied", "Copiado"},
    {"tokenQuestion", "Este simulador pide su clave (el token de --control-token):"},
    {"tokenWrong", "La clave no es válida; escríbala de nuevo:"},
    {"offline", "Sin conexión con el simulador; reintentando..."},
    {"behind", "La página se quedó atrás; se vuelve a leer el journal"},
};

std::string trimmedText(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// The amount slots in the order the reports print them.
struct AmountRow {
  TotalSlot slot;
  std::string label;
};
// A taxed class's rows are named by its letter and rate: "Base G (16%)".
std::string taxedLabel(const char* what, TotalSlot base) {
  for (const TaxClass& c : kTaxClasses) {
    if (c.baseSlot == base) {
      return std::string(what) + " " + std::string(c.mark.substr(1, 1)) + " (" +
             std::to_string(c.code / 100) + "%)";
    }
  }
  return what;
}

std::vector<AmountRow> amountRows() {
  using enum TotalSlot;
  return {
      {exempt, "Exento"},
      {baseG, taxedLabel("Base", baseG)},
      {taxG, taxedLabel("IVA", baseG)},
      {baseR, taxedLabel("Base", baseR)},
      {taxR, taxedLabel("IVA", baseR)},
      {baseA, taxedLabel("Base", baseA)},
      {taxA, taxedLabel("IVA", baseA)},
      {perceived, "Percibido"},
      {igtf, "IGTF (3%)"},
  };
}

std::string docStateText(DocState state) {
  switch (state) {
    case DocState::idle:
      return "0: ninguno abierto";
    case DocState::invoiceOpen:
      return "1: factura abierta";
    case DocState::creditOrNonFiscalOpen:
      return "2: nota de crédito o documento no fiscal abierto";
    case DocState::storedOnly:
      return "3: (sólo en el archivo; todo documento lo rechaza)";
    case DocState::paymentBegun:
      return "4: pago empezado";
  }
  return std::to_string(static_cast<std::int64_t>(state)) + ": desconocido";
}

}  // namespace

std::string windowTitle() {
  const std::string_view version = KRV_VERSION;
  const std::size_t minor = version.find('.');
  const std::size_t patch = minor == std::string_view::npos ? minor : version.find('.', minor + 1);
  return "SIM KRV " + std::string(version.substr(0, patch));
}

std::string faultLabel(const Fault& fault) {
  std::string name;
  switch (fault.kind) {
    case Fault::Kind::drop:
      name = "sin respuesta";
      break;
    case Fault::Kind::dropEvery:
      // For ever: no count of frames left.
      return "sin respuesta cada " + std::to_string(fault.every);
    case Fault::Kind::badChecksum:
      name = "checksum erróneo";
      break;
    case Fault::Kind::delay:
      name = "demora " + std::to_string(fault.ms) + " ms";
      break;
    case Fault::Kind::split:
      name = "respuesta cortada " + std::to_string(fault.ms) + " ms";
      break;
    case Fault::Kind::forceError0:
      name = "ERROR 0 a " + commandName(static_cast<unsigned char>(fault.command));
      break;
    case Fault::Kind::busy:
      name = "ocupada " + fault.status;
      break;
  }
  return fault.remaining < 0 ? name + " (siempre)"
                             : name + " (" + std::to_string(fault.remaining) + ")";
}

std::span<const FaultChoice> faultChoices() {
  return kFaultChoices;
}

std::span<const WindowWord> windowWords() {
  return kWords;
}

const char* windowWord(std::string_view name) {
  for (const WindowWord& w : kWords) {
    if (name == w.name) return w.text;
  }
  return "";
}

std::string errorsSinceText(int errors) {
  return "(" + std::to_string(errors) + " errores desde que se abrió este aviso)";
}

FaultAnswer faultFromChoice(const FaultChoice& choice, std::string_view numbers) {
  const std::string written = choice.prefix + trimmedText(numbers);
  std::string why;
  FaultAnswer answer;
  answer.fault = parseFault(written, why);
  if (!answer.fault) {
    // The parser speaks the command line's language; the window says it
    // in its own, with the form the question asked for.
    std::string asked = choice.question;
    if (!asked.empty() && asked.back() == ':') asked.pop_back();
    answer.error = "Falla no válida: «" + written + "». Se pide: " + asked;
  }
  return answer;
}

namespace {

// "Memoria: ..." in the status area: never "guardada" unless the file holds
// what the printer holds.
std::string memoryRow(const SessionSnapshot& now) {
  if (!now.readOnly.empty()) {
    return now.memoryDirty ? "Memoria: solo lectura, cambios que no se guardarán"
                           : "Memoria: solo lectura, no se guarda nada";
  }
  if (now.memoryDamaged) return "Memoria: dañada, no se leyó entera (se conservará aparte)";
  if (!now.saveFailed.empty()) return "Memoria: no se pudo guardar";
  const SaveRule rule = now.saveRule;
  // Without a file nothing is kept yet, whatever the tables hold.
  if (!now.memoryStored) {
    if (now.memoryDirty) {
      return rule == SaveRule::document ? "Memoria: por guardar (aún sin archivo)"
                                        : "Memoria: cambios sin guardar (aún sin archivo)";
    }
    return rule == SaveRule::document ? "Memoria: aún sin archivo (el primer cambio lo crea)"
           : rule == SaveRule::exit   ? "Memoria: aún sin archivo (la salida o Guardar lo crean)"
                                      : "Memoria: aún sin archivo (Guardar lo crea)";
  }
  if (!now.memoryDirty) return "Memoria: guardada";
  return rule == SaveRule::document ? "Memoria: por guardar (en un momento)"
         : rule == SaveRule::exit   ? "Memoria: cambios sin guardar (se guardan al salir)"
                                    : "Memoria: cambios sin guardar";
}

}  // namespace

StatusTexts statusTexts(const SessionSnapshot& now) {
  StatusTexts t;
  if (now.listening) {
    // No port to wait for: a host that has not connected yet is the
    // normal state of a TCP endpoint, not a fault.
    t.port = now.port == PortState::open      ? "Host TCP conectado en " + now.device
             : now.port == PortState::waiting ? "Esperando al host TCP en " + now.device
                                              : "TCP cerrado: " + now.device;
  } else {
    const char* port = now.port == PortState::open      ? "abierto"
                       : now.port == PortState::waiting ? "no disponible, reintentando"
                                                        : "cerrado";
    // The state first, so a long path never cuts it off. With a pair, the
    // host's end is what the user needs.
    t.port = now.hostPort.empty() ? std::string("Puerto ") + port + ": " + now.device
                                  : std::string("Puerto ") + port + " · host: " + now.hostPort;
  }
  t.memory = memoryRow(now);
  t.memoryTrouble = !now.readOnly.empty() || now.memoryDamaged || !now.saveFailed.empty();
  if (now.armedFaults.empty()) {
    t.faults = "Fallas: ninguna";
  } else {
    t.faults = "Fallas: ";
    for (std::size_t i = 0; i < now.armedFaults.size(); ++i) {
      if (i) t.faults += ", ";
      t.faults += faultLabel(now.armedFaults[i]);
    }
  }
  return t;
}

std::vector<MemorySection> fiscalMemoryRows(const FiscalMemory& t, std::string_view decimal) {
  using enum CounterSlot;
  auto text = [](const std::string& s) { return trimmedText(s); };
  auto amount = [&](std::int64_t c) { return text(formatAmount(c, decimal)); };
  std::vector<MemorySection> out;
  out.push_back(
      {"Contadores",
       {
           {"Última factura", text(fmtDocNo(t.counters[lastInvoiceNo]))},
           {"Última nota de crédito", text(fmtDocNo(t.counters[lastCreditNoteNo]))},
           {"Último documento no fiscal", text(fmtDocNo(t.counters[lastNonFiscalNo]))},
           {"No fiscales desde el último reporte Z",
            text(plainDecimal(nonFiscalSinceZReport(t.counters)))},
           {"Último reporte Z", text(fmtDocNo(t.counters[zReportNo]))},
           {"Pagos", text(plainDecimal(t.counters[paymentCount]))},
           {"Fecha de la última factura", text(plainDecimal(t.counters[lastInvoiceDate]))},
           {"Referencia no fiscal", text(plainDecimal(t.counters[lastNonFiscalRef]))},
       }});
  // The totals of a closed document stay until the next one opens.
  MemorySection open{"Documento abierto o último", {{"Estado", docStateText(t.docState())}}};
  const std::vector<AmountRow> rows = amountRows();
  for (const AmountRow& r : rows) open.rows.push_back({r.label, amount(t.docTotals[r.slot])});
  out.push_back(std::move(open));
  const std::pair<const char*, const Totals*> days[] = {
      {"Totales del día: facturas", &t.invoiceTotals},
      {"Totales del día: notas de crédito", &t.creditTotals},
  };
  for (const auto& [title, table] : days) {
    MemorySection day{title, {}};
    for (const AmountRow& r : rows) day.rows.push_back({r.label, amount((*table)[r.slot])});
    out.push_back(std::move(day));
  }
  return out;
}

std::string portDetailText(const SessionSnapshot& now) {
  std::string detail = "Puerto de la impresora: " + now.device;
  if (!now.hostPort.empty()) detail += "\nPuerto del host: " + now.hostPort;
  return detail;
}

std::string clearFaultsText(std::size_t armed) {
  return armed ? "Quitar fallas (" + std::to_string(armed) + ")" : "Quitar fallas";
}

std::string journalSavedText(std::string_view file) {
  return "Journal guardado en " + std::string(file);
}

std::string journalNotSavedText(std::string_view file, std::string_view reason) {
  return "No se pudo guardar " + std::string(file) + ": " + std::string(reason);
}

}  // namespace krv
