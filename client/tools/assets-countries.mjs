// The countries the service can send, by their position in the client's
// country-name table: [ISO 3166 code of the flag drawing, English name].
// The English name is what the service sends as `nen` (its country table);
// the flag file is named after it.
export const COUNTRIES = [
  ["za", "South Africa"], ["in", "India"], ["cn", "China"], ["jp", "Japan"],
  ["id", "Indonesia"], ["br", "Brazil"], ["ec", "Ecuador"], ["bo", "Bolivia"],
  ["ar", "Argentina"], ["sr", "Suriname"], ["au", "Australia"], ["nz", "New Zealand"],
  ["nc", "New Caledonia"], ["us", "United States"], ["ca", "Canada"],
  ["bm", "Bermuda"], ["mx", "Mexico"], ["pt", "Portugal"], ["mc", "Monaco"],
  ["lv", "Latvia"], ["lt", "Lithuania"], ["mk", "North Macedonia"], ["mt", "Malta"],
  ["md", "Moldova"], ["nl", "Netherlands"], ["is", "Iceland"], ["hu", "Hungary"],
  ["gr", "Greece"], ["ie", "Ireland"], ["va", "Vatican City"], ["no", "Norway"],
  ["pl", "Poland"], ["ro", "Romania"], ["rs", "Serbia"], ["sk", "Slovakia"],
  ["si", "Slovenia"], ["ch", "Switzerland"], ["tr", "Turkey"], ["ua", "Ukraine"],
  ["am", "Armenia"], ["ge", "Georgia"], ["ad", "Andorra"], ["se", "Sweden"],
  ["al", "Albania"], ["it", "Italy"], ["de", "Germany"], ["gb", "United Kingdom"],
  ["ru", "Russia"], ["fr", "France"], ["es", "Spain"], ["at", "Austria"],
  ["by", "Belarus"], ["fi", "Finland"], ["ee", "Estonia"], ["dk", "Denmark"],
  ["cz", "Czech Republic"], ["cy", "Cyprus"], ["hr", "Croatia"], ["bg", "Bulgaria"],
  ["ba", "Bosnia and Herzegovina"], ["be", "Belgium"], ["lu", "Luxembourg"],
  ["ma", "Morocco"], ["sm", "San Marino"], ["az", "Azerbaijan"], ["pa", "Panama"],
  ["cr", "Costa Rica"], ["ni", "Nicaragua"], ["hn", "Honduras"], ["sv", "El Salvador"],
  ["gt", "Guatemala"], ["bz", "Belize"], ["gy", "Guyana"], ["ve", "Venezuela"],
  ["py", "Paraguay"], ["uy", "Uruguay"], ["pe", "Peru"], ["cl", "Chile"],
  ["co", "Colombia"], ["vc", "Saint Vincent and the Grenadines"], ["lc", "Saint Lucia"],
  ["kn", "Saint Kitts and Nevis"], ["jm", "Jamaica"], ["ht", "Haiti"], ["gd", "Grenada"],
  ["do", "Dominican Republic"], ["dm", "Dominica"], ["cu", "Cuba"], ["bb", "Barbados"],
  ["bs", "Bahamas"], ["ag", "Antigua and Barbuda"], ["tt", "Trinidad and Tobago"],
  ["tv", "Tuvalu"], ["to", "Tonga"], ["sb", "Solomon Islands"], ["ws", "Samoa"],
  ["pg", "Papua New Guinea"], ["pw", "Palau"], ["nr", "Nauru"], ["mh", "Marshall Islands"],
  ["ki", "Kiribati"], ["fj", "Fiji"], ["vu", "Vanuatu"], ["ye", "Yemen"],
  ["ph", "Philippines"], ["om", "Oman"], ["np", "Nepal"], ["mn", "Mongolia"],
  ["mv", "Maldives"], ["lb", "Lebanon"], ["la", "Laos"], ["kg", "Kyrgyzstan"],
  ["qa", "Qatar"], ["sa", "Saudi Arabia"], ["vn", "Vietnam"], ["uz", "Uzbekistan"],
  ["ae", "United Arab Emirates"], ["tm", "Turkmenistan"], ["tj", "Tajikistan"],
  ["sy", "Syria"], ["lk", "Sri Lanka"], ["sg", "Singapore"], ["kw", "Kuwait"],
  ["kz", "Kazakhstan"], ["jo", "Jordan"], ["af", "Afghanistan"], ["th", "Thailand"],
  ["my", "Malaysia"], ["kr", "South Korea"], ["pk", "Pakistan"], ["bh", "Bahrain"],
  ["bd", "Bangladesh"], ["il", "Israel"], ["iq", "Iraq"], ["ir", "Iran"],
  ["tl", "Timor-Leste"], ["kh", "Cambodia"], ["mm", "Myanmar"], ["bn", "Brunei"],
  ["bt", "Bhutan"], ["zw", "Zimbabwe"], ["st", "Sao Tome and Principe"], ["rw", "Rwanda"],
  ["ng", "Nigeria"], ["ne", "Niger"], ["na", "Namibia"], ["mz", "Mozambique"],
  ["mu", "Mauritius"], ["mr", "Mauritania"], ["ml", "Mali"], ["mw", "Malawi"],
  ["mg", "Madagascar"], ["sn", "Senegal"], ["sc", "Seychelles"], ["zm", "Zambia"],
  ["cg", "Republic of the Congo"], ["ug", "Uganda"], ["tn", "Tunisia"], ["tg", "Togo"],
  ["tz", "Tanzania"], ["sz", "Eswatini"], ["ss", "South Sudan"], ["sd", "Sudan"],
  ["so", "Somalia"], ["sl", "Sierra Leone"], ["ly", "Libya"], ["lr", "Liberia"],
  ["ls", "Lesotho"], ["td", "Chad"], ["cf", "Central African Republic"], ["cv", "Cape Verde"],
  ["cm", "Cameroon"], ["bi", "Burundi"], ["bw", "Botswana"], ["bj", "Benin"],
  ["ao", "Angola"], ["dz", "Algeria"], ["km", "Comoros"],
  ["cd", "Democratic Republic of the Congo"], ["ke", "Kenya"], ["gw", "Guinea-Bissau"],
  ["gn", "Guinea"], ["gh", "Ghana"], ["gm", "Gambia"], ["ga", "Gabon"],
  ["et", "Ethiopia"], ["er", "Eritrea"], ["gq", "Equatorial Guinea"], ["eg", "Egypt"],
  ["dj", "Djibouti"], ["me", "Montenegro"], ["xk", "Kosovo"], ["ps", "Palestine"],
];

// Image scale suffixes the client picks by device pixel ratio, with the
// factor each one is drawn at.
export const FLAG_SCALES = [
  [".scale-100", 1], [".scale-125", 1.25], [".scale-150", 1.5], [".scale-200", 2], [".scale-400", 4],
];

export const flagFileName = (englishName, suffix) => englishName.replace(/ /g, "-") + suffix + ".png";
