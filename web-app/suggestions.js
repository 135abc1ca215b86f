// Drug-name suggestions for the drug field: the names used in this person's prescriptions, most
// recently used first, then the default list. The field's list filters them while the person types.
"use strict";

// The most that each list offers: its most recently used names.
const suggestionsOffered = 100;

// Put into the default list when it is empty, so that a first prescription has names to choose from.
const defaultDrugNames = ["Amoxicillin 500 mg", "Cetirizine 10 mg", "Ibuprofen 400 mg", "Omeprazole 20 mg",
  "Paracetamol 500 mg"];

function suggestionsOf(store) {
  return tavelmoor.post("SuggestionsStore", { store, action: "query", offset: null, limit: suggestionsOffered });
}

async function showDrugSuggestions() {
  let defaults = await suggestionsOf("default-drug");
  if (defaults.length === 0) {
    for (const value of defaultDrugNames) {
      await tavelmoor.post("SuggestionsStore", { store: "default-drug", action: "put", value, lastUsage: 0 });
    }
    defaults = await suggestionsOf("default-drug");
  }
  const used = await suggestionsOf("custom-drug");
  const names = new Set([...used, ...defaults].map((row) => row.value));
  $("drug-suggestions").replaceChildren(
    ...[...names].map((value) => {
      const option = document.createElement("option");
      option.value = value;
      return option;
    }),
  );
}

// Keeps the names of a prescription just added as used now, at the top of the person's own list.
async function keepDrugSuggestions(names) {
  const now = Date.now();
  for (const value of names) {
    await tavelmoor.post("SuggestionsStore", { store: "custom-drug", action: "put", value, lastUsage: now });
  }
  await showDrugSuggestions();
}

// Another window may have used a name since: offer the lists as they are now.
$("drug-name").addEventListener("focus", () => {
  showDrugSuggestions().catch(report);
});
