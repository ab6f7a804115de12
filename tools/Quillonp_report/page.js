// The script of a report page: shows the models of the block "report-models"
// in the structure viewer (NGL, inlined before this script), one at a time
// as the list beside it chooses, and sets #status to "ready" once the first
// model is drawn. A script error anywhere sets #status to the error instead
// (window.onerror, installed in the page's head).
(function () {
  "use strict";
  var status = document.getElementById("status");
  var box = document.getElementById("viewer");
  var choice = document.getElementById("model-choice");
  var models = JSON.parse(document.getElementById("report-models").textContent);

  // Where the viewer lies on the page, in CSS pixels: "left top width height"
  // (a test compares screenshots in that region).
  var r = box.getBoundingClientRect();
  status.setAttribute("data-viewer", [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height]
                                         .map(Math.round).join(" "));

  if (models.length === 0) {
    box.textContent = "no structure to show";
    status.textContent = "ready";
    return;
  }
  if (typeof NGL === "undefined") throw new Error("the viewer library did not load");

  var stage = new NGL.Stage(box, {backgroundColor: "white"});
  models.forEach(function (model, k) {
    var option = document.createElement("option");
    option.value = String(k);
    option.textContent = model.name;
    choice.appendChild(option);
  });

  // Shows model k; resolves once the viewer has drawn it.
  function show(k) {
    stage.removeAllComponents();
    var file = new Blob([models[k].pdb], {type: "text/plain"});
    return stage.loadFile(file, {ext: "pdb", name: models[k].name}).then(function (component) {
      if (models[k].all_atom) {
        // Every heavy atom: the backbone as a cartoon, the bases as slabs,
        // the amino acids' side chains as sticks.
        component.addRepresentation("cartoon", {colorScheme: "residueindex"});
        component.addRepresentation("base", {colorScheme: "residueindex"});
        component.addRepresentation("licorice", {sele: "protein and sidechainAttached"});
      } else {
        component.addRepresentation("ball+stick", {colorScheme: "residueindex", radiusScale: 1.5});
      }
      component.autoView();
      // Drawn now rather than at the next animation frame, which a browser
      // may hold back (a hidden tab, a headless one taking its picture).
      stage.viewer.render();
    });
  }

  choice.addEventListener("change", function () {
    show(Number(choice.value)).catch(function (e) { status.textContent = "error: " + e; });
  });
  show(0).then(function () { status.textContent = "ready"; },
               function (e) { status.textContent = "error: " + e; });
})();
