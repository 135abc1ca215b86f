// Doctor profiles: listed page by page and added; the one chosen is the profile whose prescriptions
// the page shows (app.js).
"use strict";

const profilesPerPage = 5;

// The pages seen so far: the first is asked with an "id" of null, each next one with the last row of
// the page before it.
const profilePaging = { offsets: [{ id: null }], page: 0, lastRow: null };

function profileRow(profile) {
  const tr = document.createElement("tr");
  tr.dataset.profileId = String(profile.id);
  for (const text of [profile.id, profile.doctor ?? "(no name)"]) {
    const td = document.createElement("td");
    td.textContent = String(text);
    tr.append(td);
  }
  const choose = document.createElement("button");
  choose.type = "button";
  choose.className = "choose-profile";
  choose.addEventListener("click", () => {
    chooseProfile(profile).then(() => report(null), report);
  });
  const td = document.createElement("td");
  td.append(choose);
  tr.append(td);
  return tr;
}

// Marks the chosen profile's row, if it is on the page shown.
function markChosenProfile() {
  for (const tr of $("profile-rows").rows) {
    const chosen = chosenProfile !== null && tr.dataset.profileId === String(chosenProfile.id);
    tr.toggleAttribute("aria-current", chosen);
    const choose = tr.querySelector(".choose-profile");
    choose.disabled = chosen;
    choose.textContent = chosen ? "Chosen" : "Choose";
  }
}

async function showProfilePage(page) {
  const rows = await tavelmoor.post("ProfilesStore", {
    action: "query",
    offset: profilePaging.offsets[page],
    limit: profilesPerPage,
  });
  profilePaging.page = page;
  profilePaging.lastRow = rows.length > 0 ? rows[rows.length - 1] : null;
  $("profile-rows").replaceChildren(...rows.map(profileRow));
  markChosenProfile();
  $("profiles-next-page").disabled = rows.length < profilesPerPage;
  $("profiles-page-number").textContent = `page ${page + 1}`;
}

async function showProfiles() {
  profilePaging.offsets = [{ id: null }];
  await showProfilePage(0);
}

async function chooseProfile(profile) {
  await showPrescriptionsOf(profile);
  markChosenProfile();
}

$("profiles-first-page").addEventListener("click", () => {
  showProfiles().then(() => report(null), report);
});

$("profiles-next-page").addEventListener("click", () => {
  if (!profilePaging.lastRow) {
    return;
  }
  profilePaging.offsets[profilePaging.page + 1] = profilePaging.lastRow;
  showProfilePage(profilePaging.page + 1).then(() => report(null), report);
});

// A new profile is chosen at once.
$("new-profile-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    const doctor = $("new-profile-doctor").value;
    const id = await tavelmoor.post("ProfilesStore", { action: "add", v: { doctor } });
    event.target.reset();
    await showProfilePage(profilePaging.page);
    await chooseProfile({ id, doctor });
    report(null);
  } catch (error) {
    report(error);
  }
});
