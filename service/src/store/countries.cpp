/*
 * Holds two fixed tables, countries and genre tags, as constant data that needs no setup call. A
 * country has no stored id: its place in the array decides it, so South Africa at index 0 is id 1
 * and Palestine at index 192 is id 193. Inserting, removing or reordering rows would therefore
 * give existing ids to other countries. The number after each row is the index, not the id. Names
 * are compared exactly, so invisible marks count as well: Lebanon's name ends with one and
 * Bahrain's begins with one. Genre rows are reached through genre_tags.
 */
#include "store/countries.hpp"

namespace orv {

// Direction marks are part of some names: the client matches names exactly.
// clang-format off
const CountryName kCountries[193] = {
    {"South Africa", "South Africa", "ZA"},  // 0
    {"India", "India", "IN"},  // 1
    {"中国", "China", "CN"},  // 2
    {"日本", "Japan", "JP"},  // 3
    {"Indonesia", "Indonesia", "ID"},  // 4
    {"Brasil", "Brazil", "BR"},  // 5
    {"Ecuador", "Ecuador", "EC"},  // 6
    {"Bolivia", "Bolivia", "BO"},  // 7
    {"Argentina", "Argentina", "AR"},  // 8
    {"Suriname", "Suriname", "SR"},  // 9
    {"Australia", "Australia", "AU"},  // 10
    {"New Zealand", "New Zealand", "NZ"},  // 11
    {"Nouvelle-Calédonie", "New Caledonia", "NC"},  // 12
    {"United States of America", "United States", "US"},  // 13
    {"Canada", "Canada", "CA"},  // 14
    {"Bermuda", "Bermuda", "BM"},  // 15
    {"México", "Mexico", "MX"},  // 16
    {"Portugal", "Portugal", "PT"},  // 17
    {"Principauté de Monaco", "Monaco", "MC"},  // 18
    {"Latvija", "Latvia", "LV"},  // 19
    {"Lietuva", "Lithuania", "LT"},  // 20
    {"Македонија", "North Macedonia", "MK"},  // 21
    {"Repubblika ta Malta", "Malta", "MT"},  // 22
    {"Republica Moldova", "Moldova", "MD"},  // 23
    {"Nederland", "Netherlands", "NL"},  // 24
    {"Ísland", "Iceland", "IS"},  // 25
    {"Magyarország", "Hungary", "HU"},  // 26
    {"Ελλάδα", "Greece", "GR"},  // 27
    {"Ireland", "Ireland", "IE"},  // 28
    {"Vaticano", "Vatican City", "VA"},  // 29
    {"Norge", "Norway", "NO"},  // 30
    {"Polska", "Poland", "PL"},  // 31
    {"România", "Romania", "RO"},  // 32
    {"Република Србија", "Serbia", "RS"},  // 33
    {"Slovensko", "Slovakia", "SK"},  // 34
    {"Republika Slovenija", "Slovenia", "SI"},  // 35
    {"Schweiz", "Switzerland", "CH"},  // 36
    {"Türkiye", "Turkey", "TR"},  // 37
    {"Україна", "Ukraine", "UA"},  // 38
    {"Հայաստան", "Armenia", "AM"},  // 39
    {"საქართველო", "Georgia", "GE"},  // 40
    {"Andorra", "Andorra", "AD"},  // 41
    {"Sverige", "Sweden", "SE"},  // 42
    {"Shqipëri", "Albania", "AL"},  // 43
    {"Italia", "Italy", "IT"},  // 44
    {"Deutschland", "Germany", "DE"},  // 45
    {"United Kingdom", "United Kingdom", "GB"},  // 46
    {"Россия", "Russia", "RU"},  // 47
    {"France", "France", "FR"},  // 48
    {"España", "Spain", "ES"},  // 49
    {"Österreich", "Austria", "AT"},  // 50
    {"Беларусь", "Belarus", "BY"},  // 51
    {"Finland", "Finland", "FI"},  // 52
    {"Eesti", "Estonia", "EE"},  // 53
    {"Danmark", "Denmark", "DK"},  // 54
    {"Česká republika", "Czech Republic", "CZ"},  // 55
    {"Κύπρος", "Cyprus", "CY"},  // 56
    {"Hrvatska", "Croatia", "HR"},  // 57
    {"България", "Bulgaria", "BG"},  // 58
    {"Босна и Херцеговина", "Bosnia and Herzegovina", "BA"},  // 59
    {"Belgique", "Belgium", "BE"},  // 60
    {"Luxemburg", "Luxembourg", "LU"},  // 61
    {"مغربي", "Morocco", "MA"},  // 62
    {"San Marino", "San Marino", "SM"},  // 63
    {"Azərbaycan", "Azerbaijan", "AZ"},  // 64
    {"Panamá", "Panama", "PA"},  // 65
    {"Costa Rica", "Costa Rica", "CR"},  // 66
    {"Nicaragua", "Nicaragua", "NI"},  // 67
    {"Honduras", "Honduras", "HN"},  // 68
    {"El Salvador", "El Salvador", "SV"},  // 69
    {"Guatemala", "Guatemala", "GT"},  // 70
    {"Belize", "Belize", "BZ"},  // 71
    {"Guyana", "Guyana", "GY"},  // 72
    {"Venezuela", "Venezuela", "VE"},  // 73
    {"Paraguay", "Paraguay", "PY"},  // 74
    {"Uruguay", "Uruguay", "UY"},  // 75
    {"Perú", "Peru", "PE"},  // 76
    {"Chile", "Chile", "CL"},  // 77
    {"Colombia", "Colombia", "CO"},  // 78
    {"Saint Vincent and the Grenadines", "Saint Vincent and the Grenadines", "VC"},  // 79
    {"Saint Lucia", "Saint Lucia", "LC"},  // 80
    {"Saint Kitts and Nevis", "Saint Kitts and Nevis", "KN"},  // 81
    {"Jamaica", "Jamaica", "JM"},  // 82
    {"Ayiti", "Haiti", "HT"},  // 83
    {"Grenada", "Grenada", "GD"},  // 84
    {"República Dominicana", "Dominican Republic", "DO"},  // 85
    {"Dominica", "Dominica", "DM"},  // 86
    {"Cuba", "Cuba", "CU"},  // 87
    {"Barbados", "Barbados", "BB"},  // 88
    {"The Bahamas", "Bahamas", "BS"},  // 89
    {"Antigua and Barbuda", "Antigua and Barbuda", "AG"},  // 90
    {"Trinidad and Tobago", "Trinidad and Tobago", "TT"},  // 91
    {"Tuvalu", "Tuvalu", "TV"},  // 92
    {"Tonga", "Tonga", "TO"},  // 93
    {"Solomon Islands", "Solomon Islands", "SB"},  // 94
    {"Sāmoa", "Samoa", "WS"},  // 95
    {"Papua New Guinea", "Papua New Guinea", "PG"},  // 96
    {"Palau", "Palau", "PW"},  // 97
    {"Nauru", "Nauru", "NR"},  // 98
    {"Marshall Islands", "Marshall Islands", "MH"},  // 99
    {"Kiribati", "Kiribati", "KI"},  // 100
    {"Fiji", "Fiji", "FJ"},  // 101
    {"Vanuatu", "Vanuatu", "VU"},  // 102
    {"يمني", "Yemen", "YE"},  // 103
    {"Pilipinas", "Philippines", "PH"},  // 104
    {"عمان", "Oman", "OM"},  // 105
    {"नेपाल", "Nepal", "NP"},  // 106
    {"Монгол улс", "Mongolia", "MN"},  // 107
    {"ދިވެހިރާއްޖެ", "Maldives", "MV"},  // 108
    {"لبنان\u200E", "Lebanon", "LB"},  // 109
    {"ປະເທດລາວ", "Laos", "LA"},  // 110
    {"Киргизстан", "Kyrgyzstan", "KG"},  // 111
    {"قطر\u200E", "Qatar", "QA"},  // 112
    {"السعودية\u200E", "Saudi Arabia", "SA"},  // 113
    {"Việt Nam", "Vietnam", "VN"},  // 114
    {"O‘zbekiston", "Uzbekistan", "UZ"},  // 115
    {"دولة الإمارات العربية المتحدة\u200E", "United Arab Emirates", "AE"},  // 116
    {"Türkmenistan", "Turkmenistan", "TM"},  // 117
    {"Тоҷикистон", "Tajikistan", "TJ"},  // 118
    {"سورية\u200E", "Syria", "SY"},  // 119
    {"ශ්රී ලංකාව", "Sri Lanka", "LK"},  // 120
    {"Singapore", "Singapore", "SG"},  // 121
    {"الكويت", "Kuwait", "KW"},  // 122
    {"Қазақстан", "Kazakhstan", "KZ"},  // 123
    {"اَلأُرْدُنّ", "Jordan", "JO"},  // 124
    {"افغانستان", "Afghanistan", "AF"},  // 125
    {"ประเทศไทย", "Thailand", "TH"},  // 126
    {"Malaysia", "Malaysia", "MY"},  // 127
    {"대한민국", "South Korea", "KR"},  // 128
    {"Pakistan", "Pakistan", "PK"},  // 129
    {"\u200Fالبحرين", "Bahrain", "BH"},  // 130
    {"বাংলাদেশ", "Bangladesh", "BD"},  // 131
    {"יִשְׂרָאֵל", "Israel", "IL"},  // 132
    {"العراق\u200E", "Iraq", "IQ"},  // 133
    {"ایران\u200E", "Iran", "IR"},  // 134
    {"Timor-Leste", "Timor-Leste", "TL"},  // 135
    {"ព្រះរាជាណាចក្រកម្ពុជា", "Cambodia", "KH"},  // 136
    {"Burma", "Myanmar", "MM"},  // 137
    {"Brunei", "Brunei", "BN"},  // 138
    {"འབྲུག་ཡུལ་", "Bhutan", "BT"},  // 139
    {"Zimbabwe", "Zimbabwe", "ZW"},  // 140
    {"São Tomé e Príncipe", "Sao Tome and Principe", "ST"},  // 141
    {"Rwanda", "Rwanda", "RW"},  // 142
    {"Nigeria", "Nigeria", "NG"},  // 143
    {"Niger", "Niger", "NE"},  // 144
    {"Namibia", "Namibia", "NA"},  // 145
    {"Moçambique", "Mozambique", "MZ"},  // 146
    {"Mauritius", "Mauritius", "MU"},  // 147
    {"موريتانيا", "Mauritania", "MR"},  // 148
    {"Mali", "Mali", "ML"},  // 149
    {"Malawi", "Malawi", "MW"},  // 150
    {"Madagasikara", "Madagascar", "MG"},  // 151
    {"Sénégal", "Senegal", "SN"},  // 152
    {"Seychelles", "Seychelles", "SC"},  // 153
    {"Zambia", "Zambia", "ZM"},  // 154
    {"Zaïre", "Republic of the Congo", "CG"},  // 155
    {"Uganda", "Uganda", "UG"},  // 156
    {"تونس\u200E", "Tunisia", "TN"},  // 157
    {"Togo", "Togo", "TG"},  // 158
    {"Tanzania", "Tanzania", "TZ"},  // 159
    {"Swaziland", "Eswatini", "SZ"},  // 160
    {"South Sudan", "South Sudan", "SS"},  // 161
    {"السودان\u200E", "Sudan", "SD"},  // 162
    {"Soomaaliya", "Somalia", "SO"},  // 163
    {"Sierra Leone", "Sierra Leone", "SL"},  // 164
    {"ليبيا\u200E", "Libya", "LY"},  // 165
    {"Liberia", "Liberia", "LR"},  // 166
    {"Lesotho", "Lesotho", "LS"},  // 167
    {"Tchad", "Chad", "TD"},  // 168
    {"République Centrafricaine", "Central African Republic", "CF"},  // 169
    {"Cabo Verde", "Cape Verde", "CV"},  // 170
    {"Cameroun", "Cameroon", "CM"},  // 171
    {"Burundi", "Burundi", "BI"},  // 172
    {"Botswana", "Botswana", "BW"},  // 173
    {"Bénin", "Benin", "BJ"},  // 174
    {"Angola", "Angola", "AO"},  // 175
    {"الجزائر", "Algeria", "DZ"},  // 176
    {"Udzima wa Komori", "Comoros", "KM"},  // 177
    {"République démocratique du Congo", "Democratic Republic of the Congo", "CD"},  // 178
    {"Kenya", "Kenya", "KE"},  // 179
    {"Guiné-Bissau", "Guinea-Bissau", "GW"},  // 180
    {"Guinée", "Guinea", "GN"},  // 181
    {"Ghana", "Ghana", "GH"},  // 182
    {"Gambia", "Gambia", "GM"},  // 183
    {"Gabon", "Gabon", "GA"},  // 184
    {"ኢትዮጵያ", "Ethiopia", "ET"},  // 185
    {"Eritrea", "Eritrea", "ER"},  // 186
    {"Guinea Ecuatorial", "Equatorial Guinea", "GQ"},  // 187
    {"مصر", "Egypt", "EG"},  // 188
    {"Djibouti", "Djibouti", "DJ"},  // 189
    {"Црна Гора", "Montenegro", "ME"},  // 190
    {"Kosovo", "Kosovo", "XK"},  // 191
    {"دولة فلسطين\u200E", "Palestine", "PS"},  // 192
};
// clang-format on

// Genre tags the client names (its genre-name table and genres menu).
// clang-format off
const GenreTag kGenres[] = {
    {"sports", "genres.sports"}, {"hits", "genres.hits"}, {"oldies", "genres.oldies"},
    {"50s", "genres.50s"}, {"60s", "genres.60s"}, {"70s", "genres.70s"}, {"80s", "genres.80s"},
    {"90s", "genres.90s"}, {"00s", "genres.00s"}, {"regional", "genres.regional"},
    {"chillout", "genres.chillout"}, {"love", "genres.love"}, {"indie", "genres.indie"},
    {"dance", "genres.edm"}, {"christmas", "genres.christmas"}, {"rock", "genres.rock"},
    {"latino", "genres.latino"}, {"gospel", "genres.gospel"}, {"electronic", "genres.electronic"},
    {"culture", "genres.culture"}, {"country", "genres.country"}, {"classical", "genres.classical"},
    {"alternative rock", "genres.alternativeRock"}, {"classic rock", "genres.classicRock"},
    {"news", "genres.news"}, {"business news", "genres.business"}, {"talk", "genres.talk"},
    {"religious", "genres.religious"}, {"comedy", "genres.comedy"}, {"hqstreams", "genres.hq"},
    {"brazilian", "genres.mpb"}, {"hindi", "genres.hindi"}, {"schlager", "genres.schlager"},
    {"russian", "genres.ru"}, {"french", "genres.fr"}, {"italian", "genres.ita"},
    {"portuguese", "genres.port"}, {"greek", "genres.greek"}, {"turkish", "genres.turk"},
    {"polish", "genres.pol"}, {"czech", "genres.czech"}, {"balkan", "genres.balk"},
    {"arabic", "genres.arab"}, {"african", "genres.afr"}, {"pakistani", "genres.pak"},
    {"kpop", "genres.kpop"}, {"jpop", "genres.jpop"}, {"irish", "genres.irish"},
    {"persian", "genres.persian"}, {"public", "genres.public"}, {"rap", "genres.rap"},
    {"hip hop", ""}, {"reggae", ""}, {"reggaeton", ""}, {"r&b", ""}, {"pop", ""}, {"jazz", ""},
    {"funk", ""}, {"blues", ""}, {"metal", "genres.metal"}, {"punk", ""}, {"breakbeat", ""},
    {"disco", ""}, {"drum&bass", ""}, {"dubstep", ""}, {"electro", ""}, {"eurodance", ""},
    {"hardstyle", ""}, {"house", ""}, {"techno", ""}, {"trance", ""}, {"grunge", ""},
    {"trap", ""}, {"sertanejo", ""}, {"polka", ""}, {"kizomba", ""}, {"kuduro", ""},
    {"forro", ""}, {"salsa", ""}, {"fado", ""}, {"soul", ""}, {"opera", ""}, {"baroque", ""},
    {"ska", ""}, {"chanson", ""}, {"ost", ""}, {"literature", ""},
};
// clang-format on

std::span<const GenreTag> genre_tags() {
  // The span takes its length from the array, so a new row in kGenres is seen by callers without a
  // count to update. It points at the static table and copies nothing, which keeps it valid for as
  // long as the program runs. The tag and its label key can differ, as with "dance" and
  // "genres.edm", so one cannot be built from the other. Rows such as "jazz" have an empty key,
  // and a caller has to handle that case before looking up a label.
  return kGenres;
}

}  // namespace orv
