// The sample web application: everything that it keeps goes through the native side, by script
// messages that are each answered once.
"use strict";

const tavelmoor = {
  // Posts a message and resolves with its reply, or rejects with the native side's error text.
  post(name, body) {
    return window.webkit.messageHandlers[name].postMessage(body);
  },
};

const $ = (id) => document.getElementById(id);

function report(error) {
  $("status").textContent = error ? String(error.message ?? error) : "";
}

// --- Preference -------------------------------------------------------------------------------

const doctorNameKey = "doctorName";

async function showPreference() {
  $("doctor-name").value = (await tavelmoor.post("GetPref", { key: doctorNameKey })) ?? "";
}

$("pref-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await tavelmoor.post("SetPref", { key: doctorNameKey, value: $("doctor-name").value });
    report(null);
  } catch (error) {
    report(error);
  }
});

$("pref-forget").addEventListener("click", async () => {
  try {
    await tavelmoor.post("SetPref", { key: doctorNameKey, value: null });
    await showPreference();
    report(null);
  } catch (error) {
    report(error);
  }
});

// --- Prescriptions of the chosen profile, page by page ------------------------------------------

// The profile whose prescriptions are shown, {id, doctor}; chosen in the list of profiles (profiles.js).
let chosenProfile = null;

// The pages seen so far: each page is asked with the last row of the one before it.
const paging = { offsets: [null], page: 0, lastRow: null };

function profileId() {
  if (!chosenProfile) {
    throw new Error("Choose a profile first.");
  }
  return chosenProfile.id;
}

async function showPrescriptionsOf(profile) {
  chosenProfile = profile;
  $("chosen-profile").textContent = `Prescriptions of ${profile.doctor ?? "a doctor with no name"} (profile ${profile.id})`;
  $("profile-prescriptions").hidden = false;
  await showFirstPage();
}

function pageSize() {
  return Math.max(1, Number.parseInt($("page-size").value, 10) || 5);
}

async function showPage(page) {
  const limit = pageSize();
  const asked = chosenProfile;
  const rows = await tavelmoor.post("PrescriptionsStore", {
    profileId: profileId(),
    action: "query",
    offset: paging.offsets[page],
    limit,
  });
  if (asked !== chosenProfile) {
    return; // Another profile was chosen meanwhile: its own page is on its way.
  }
  paging.page = page;
  paging.lastRow = rows.length > 0 ? rows[rows.length - 1] : null;
  const body = $("prescription-rows");
  body.replaceChildren(
    ...rows.map((row) => {
      const tr = document.createElement("tr");
      for (const text of [new Date(row.date).toLocaleString(), row.id, row.patient_name]) {
        const td = document.createElement("td");
        td.textContent = String(text);
        tr.append(td);
      }
      return tr;
    }),
  );
  $("next-page").disabled = rows.length < limit;
  $("page-number").textContent = `page ${page + 1}`;
}

async function showFirstPage() {
  paging.offsets = [null];
  await showPage(0);
}

$("page-size-form").addEventListener("submit", (event) => {
  event.preventDefault();
  showFirstPage().then(() => report(null), report);
});

$("first-page").addEventListener("click", () => {
  showFirstPage().then(() => report(null), report);
});

$("next-page").addEventListener("click", () => {
  if (!paging.lastRow) {
    return;
  }
  paging.offsets[paging.page + 1] = paging.lastRow;
  showPage(paging.page + 1).then(() => report(null), report);
});

// A new prescription: the columns that may not be empty get what the form has, or empty text.
function newPrescription() {
  const height = $("patient-height").value;
  const text = (id) => $(id).value;
  const drug = text("drug-name").trim();
  return {
    date: Date.now(),
    doctor_name: $("doctor-name").value,
    doctor_qualification: "",
    doctor_address: "",
    doctor_registration_no: "",
    doctor_mobile_no: "",
    doctor_hospital_name: "",
    doctor_other_details: "",
    patient_name: text("patient-name"),
    patient_dob: null,
    patient_age: text("patient-age"),
    patient_gender: null,
    patient_address: "",
    patient_mobile_no: "",
    patient_height_value: height === "" ? null : Number(height),
    patient_height_unit: height === "" ? null : "cm",
    patient_weight_value: null,
    patient_weight_unit: null,
    patient_diagnosis: text("patient-diagnosis"),
    chief_complaints: "",
    clinical_features: "",
    examination: "",
    investigations: "",
    advice: "",
    notes: "",
    anything_else: "",
    drugs: JSON.stringify(drug === "" ? [] : [drug]),
    flags: 0,
  };
}

$("add-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    const prescription = newPrescription();
    await tavelmoor.post("PrescriptionsStore", { profileId: profileId(), action: "add", v: prescription });
    event.target.reset();
    await showFirstPage();
    await keepDrugSuggestions(JSON.parse(prescription.drugs));
    report(null);
  } catch (error) {
    report(error);
  }
});

// --- Start ---------------------------------------------------------------------------------------

async function start() {
  $("terms-type").textContent = await tavelmoor.post("GetTermsUrlType", {});
  await showPreference();
  await showProfiles();
  await showDrugSuggestions();
}

// Once every script of the page has run: the start uses the profiles' and the suggestions' too.
document.addEventListener("DOMContentLoaded", () => {
  start()
    .then(() => report(null), report)
    .finally(() => {
      document.documentElement.dataset.started = "true";
    });
});
