// Real zeros cases (being written).
