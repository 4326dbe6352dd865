// Placeholder script: the phone client replaces it. Lists the instances this process offers.
fetch("list" + location.search)
    .then(function (r) { return r.json(); })
    .then(function (list) {
        var ul = document.getElementById("instances");
        list.forEach(function (i) {
            var li = document.createElement("li");
            li.textContent = i.name;
            ul.appendChild(li);
        });
    });
