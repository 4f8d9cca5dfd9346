#pragma once
// Generated names for pawns spawned without one (faction camp colonists, hostile creatures).
// The lists are fixed: several given names occur two or three times, which makes them likelier.
// Draws come from a generator owned by the calling thread, never from the world's generator, so
// naming a pawn consumes nothing of the world's random stream.

#include <array>
#include <string>
#include <string_view>

namespace name_gen {

inline constexpr std::array<std::string_view, 223> FIRST_NAMES = {
    "Ash", "Rowan", "Sage", "Quinn", "Avery", "Emery", "Ellis", "Blake", "Jordan", "Casey", "Morgan",
    "Taylor", "Sky", "Riley", "Adrian", "Devon", "Harper", "Phoenix", "River", "Micah", "Jules", "Lane",
    "Dakota", "Indigo", "Reese", "Spencer", "Shiloh", "Sydney", "Marlow", "Arden", "Blair", "Lennox", "Cam",
    "Drew", "Caden", "Finley", "Justice", "Lee", "Rowan", "Tatum", "Ellis", "Avery", "Zephyr", "Remy",
    "Jesse", "Salem", "Oak", "Teagan", "Gray", "Sterling", "Kit", "Wren", "Aspen", "Jules", "Arden", "Sage",
    "Quinn", "Lior", "Blaine", "Paris", "Ellis", "Darcy", "Tobi", "Ira", "Lake", "Indigo", "Bailey",
    "Hollis", "River", "Sloane", "Jude", "Winter", "August", "Kieran", "Remi", "Fallon", "Devon", "Lior",
    "Cove", "Rowan", "Emery", "Lyric", "Phoenix", "Aspen", "Riley", "Maris", "Blaise", "Shai", "Noa", "Fin",
    "Rain", "Riven", "Onyx", "True", "Kestrel", "Vega", "Lux", "Ember", "Elan", "Cedar", "Aveline",
    "Clervin", "Mérose", "Jasvel", "Alouet", "Fabriceau", "Raimondine", "Lorive", "Désalin", "Marcelineau",
    "Joivette", "Laucien", "Esmoré", "Théolène", "Brisette", "Carivon", "Jonivère", "Véranne", "Florianeau",
    "Nicaule", "Sévien", "Claurette", "Dauvric", "Jolivette", "Franquelin", "Aubéra", "Célorine", "Réaline",
    "Ludivelle", "Thivon", "Amarelle", "Graviel", "Léonnais", "Rochanne", "Berthelot", "Florivan",
    "Carielle", "Manivon", "Alphéric", "Nivelle", "Joivine", "Valthier", "Rénol", "Philaurie", "Aimose",
    "Calixelle", "Maviane", "Stéphor", "Launette", "Chariveau", "Élvine", "Montrelle", "Gaubric", "Lérissa",
    "Nauvette", "Bérenval", "Sévianne", "Corivon", "Trésille", "Domaric", "Vauvine", "Josquinel", "Alvernée",
    "Cléviane", "Dufrane", "Rouselle", "Flaurine", "Jovence", "Marisette", "Thauvric", "Livandré",
    "Blandivon", "Aurélisse", "Véronnel", "Théodel", "Alphorien", "Niclaure", "Josivon", "Mavilette",
    "Réalon", "Plassine", "Avrelot", "Domélie", "Claurisse", "Philéon", "Bernicel", "Jéranise", "Gauvric",
    "Elvais", "Rémaric", "Mélovin", "Althenne", "Jordalise", "Malorine", "Luthien", "Carlenne", "Jonelise",
    "Brisianne", "Thibérine", "Calivon", "Florianne", "Josquelle", "Rémilan", "Aubrienne", "Nicolaï",
    "Marvette", "Laurivel", "Séraphielle", "Gabreon", "Florevel", "Tresanne", "Nicovelle", "Aubérion",
    "Marivonne", "Cléoline", "Josceline", "Rémiville", "Florianis", "Bélisonne", "Marcivelle", "Thauvion",
    "Célestaux", "Jorivaine",
};

inline constexpr std::array<std::string_view, 123> LAST_NAMES = {
    "Beaucart", "Larivoix", "Trenoux", "Fougereau", "Dumarchais", "Chaveneau", "Bressac", "Gauvierre",
    "Lafloque", "Duvalier", "Montreuil", "Charbois", "Perisseau", "Dubrisse", "Favreau", "Chalouette",
    "Lamagnon", "Belriche", "Vandremont", "Corbelette", "Saint-Lavoix", "Brifleur", "Lavolette", "Tremagne",
    "Fontireau", "Boismagnon", "Clairvigne", "Mersault", "Laperron", "Dugravet", "Vallandais", "Mariveau",
    "Bourliac", "Desorieux", "Vautremont", "Lacrochet", "Cassevert", "Joliot", "Proulain", "Mansette",
    "Lafrayelle", "Durameau", "Garniveau", "Bouvrain", "Delouvre", "Maisonne", "Pelavoix", "Clauvierre",
    "Rochevert", "Fremonté", "Saint-Berlay", "Trochefort", "Lavarcelle", "Carouet", "Mirevoix", "Beaufortin",
    "Donrivage", "Plassonnet", "Challouet", "Lascarmont", "Jouveneau", "Mourivelle", "Tourvigne", "Carmiche",
    "Favière", "Montenais", "Laquelin", "Rivassac", "Portiveau", "Griveau", "Saint-Baloy", "Bontrielle",
    "Ferrivaux", "Deloquet", "Meriveau", "Fontlance", "Lavirret", "Brisavelle", "Rainsault", "Javremont",
    "Parlinet", "Couvertin", "Donvelle", "Malseray", "Lancrisse", "Plaisiveau", "Brisonnet", "Villarnoux",
    "Charabert", "Dufonsec", "Lafrevois", "Moulianne", "Prouchard", "Valtrisse", "Cortemagne", "Durivolet",
    "Chanteroux", "Roisbel", "Belrivaux", "Saint-Lorion", "Lafontesse", "Dumarvaix", "Monteclaire",
    "Chauvrisset", "Bellemont", "Laviolaix", "Boucharvelle", "Tremblanchet", "Joliclaude", "Desjarvelle",
    "Champagnais", "Villemarceau", "Couturivon", "Lafortisse", "Beausolaine", "Saint-Pierrault",
    "Gaudrivelle", "Pelletimont", "Monteclavier", "Beaurivette", "Saint-Morgault", "Delamarcel",
    "Fontebresse",
};

struct GeneratedName {
    std::string first;
    std::string last;
};

// A uniformly drawn entry of FIRST_NAMES.
std::string_view random_first_name();
// A uniformly drawn entry of LAST_NAMES.
std::string_view random_last_name();
// A given name, then a family name, drawn in that order.
GeneratedName random_name();

}  // namespace name_gen
