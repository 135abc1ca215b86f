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

// --- Files -------------------------------------------------------------------------------------

// A picked file's URL is good for one read through the "url" host.
async function readPickedFile(url) {
  const response = await fetch("app://url?url=" + encodeURIComponent(url));
  if (!response.ok) {
    throw new Error(`The picked file could not be read (status ${response.status}).`);
  }
  return response.blob();
}

$("pick-image").addEventListener("click", async () => {
  try {
    const url = await tavelmoor.post("PickFile", { mimeType: "image/*" });
    if (url === null) {
      report(null); // nothing was picked
      return;
    }
    const image = $("picked-image");
    if (image.src) {
      URL.revokeObjectURL(image.src);
    }
    image.src = URL.createObjectURL(await readPickedFile(url));
    image.hidden = false;
    $("picked-name").textContent = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
    report(null);
  } catch (error) {
    report(error);
  }
});

// The data folder's subfolders exist only once they are made; a write does not make them.
const notePath = "notes/note.txt";

$("note-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await tavelmoor.post("Directory", { action: "mkdirs", path: "notes" });
    const saved = await fetch(`app://website-data/${notePath}`, { method: "POST", body: $("note-text").value });
    if (!saved.ok) {
      throw new Error(`The note could not be saved (status ${saved.status}).`);
    }
    const kept = await tavelmoor.post("Directory", { action: "file-exists", path: notePath });
    $("note-saved").textContent = kept ? `Saved as ${notePath} in the data folder.` : "The note is not there.";
    report(null);
  } catch (error) {
    report(error);
  }
});

// The rows on the page, as a text file in the temporary folder, for another application.
const listFileName = "prescriptions.txt";

async function uploadPrescriptionList() {
  const lines = [["Date", "Id", "Patient"], ...[...$("prescription-rows").rows].map((row) =>
    [...row.cells].map((cell) => cell.textContent))];
  const uploaded = await fetch(`app://temp-file/${listFileName}`, {
    method: "POST",
    body: lines.map((cells) => cells.join("\t")).join("\n") + "\n",
  });
  if (!uploaded.ok) {
    throw new Error(`The list could not be written (status ${uploaded.status}).`);
  }
}

$("open-list").addEventListener("click", async () => {
  try {
    await uploadPrescriptionList();
    const opened = await tavelmoor.post("FileActions", { action: "show", tempFileName: listFileName });
    $("list-result").textContent = opened ? "Opened." : "No application could open it.";
    report(null);
  } catch (error) {
    report(error);
  }
});

$("share-list").addEventListener("click", async () => {
  try {
    await uploadPrescriptionList();
    await tavelmoor.post("FileActions", { action: "share", tempFileName: listFileName });
    $("list-result").textContent = "Choose an application to share it with.";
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
