// A GDTF Share list of `count` rows shaped like GDTF Share's own, for the search benchmarks.
const makers = ["Robe lighting s.r.o.", "Clay Paky", "Martin Professional", "Chauvet Professional", "Ayrton", "GLP"];

export function shareRows(count) {
  return Array.from({ length: count }, (_, i) => ({
    rid: 10000 + i,
    uuid: `${i.toString(16).padStart(8, "0")}-0000-0000-0000-000000000000`,
    manufacturer: makers[i % makers.length],
    fixture: `Fixture ${i} ${i % 3 === 0 ? "Spot" : i % 3 === 1 ? "Wash" : "Beam"}`,
    revision: "",
    uploader: i % 2 === 0 ? "Manuf." : "user",
    creator: "someone",
    lastModified: 0,
    filesize: 1,
    modes: [["Standard", 24]],
    ...(i % 4 === 0 ? { name: `F${i}` } : {}),
    ...(i % 5 === 0 ? { longName: `${makers[i % makers.length]} Fixture ${i} long` } : {}),
  }));
}
